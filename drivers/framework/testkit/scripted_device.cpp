#include "drivers/framework/testkit/scripted_device.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace vl::testkit {

void ScriptedDevice::Expect(const Bytes& request, std::vector<Chunk> reply) {
    script_.push_back(Step{request, std::move(reply)});
    ReleaseUnasked();
}

void ScriptedDevice::Expect(const Bytes& request, const std::vector<Bytes>& chunks) {
    std::vector<Chunk> reply;
    for (const Bytes& b : chunks) reply.push_back(Chunk{b, 0});
    Expect(request, std::move(reply));
}

void ScriptedDevice::AddReply(Chunk chunk) {
    if (script_.empty()) {
        Fault("a reply without a request to answer");
        return;
    }
    if (next_ >= script_.size()) {
        // Its request has gone out already: the chunk is on its way from now.
        Release({std::move(chunk)});
        return;
    }
    script_.back().reply.push_back(std::move(chunk));
}

void ScriptedDevice::Feed(const Bytes& bytes) { Release({Chunk{bytes, 0}}); }

Bytes ScriptedDevice::Sent() const {
    Bytes all;
    for (const Bytes& w : writes_) all.insert(all.end(), w.begin(), w.end());
    return all;
}

size_t ScriptedDevice::UnreadBytes() const {
    size_t n = 0;
    for (const Pending& p : pending_) n += p.bytes.size() - p.taken;
    return n;
}

Bytes ScriptedDevice::Unread() const {
    Bytes left;
    for (const Pending& p : pending_)
        left.insert(left.end(), p.bytes.begin() + static_cast<long>(p.taken), p.bytes.end());
    return left;
}

std::vector<std::string> ScriptedDevice::Unsent() const {
    std::vector<std::string> out;
    for (size_t i = next_; i < script_.size(); ++i) {
        std::string which = "request " + std::to_string(i + 1);
        if (i == next_ && !partial_.empty()) {
            out.push_back(which + " incomplete: expected " + ToHex(script_[i].request) + ", sent " + ToHex(partial_));
        } else {
            out.push_back(which + " never sent: " + ToHex(script_[i].request));
        }
    }
    return out;
}

std::vector<std::string> ScriptedDevice::Leftovers() const {
    std::vector<std::string> out = Unsent();
    if (size_t n = UnreadBytes()) out.push_back(std::to_string(n) + " reply bytes left unread: " + ToHex(Unread()));
    return out;
}

void ScriptedDevice::Clear() {
    script_.clear();
    next_ = 0;
    partial_.clear();
    pending_.clear();
    gap_ = false;
    unanswered_.clear();
    writes_.clear();
    faults_.clear();
    clears = 0;
}

void ScriptedDevice::Fault(std::string text) {
    if (onFault_) onFault_(text);
    faults_.push_back(std::move(text));
}

void ScriptedDevice::Release(const std::vector<Chunk>& reply) {
    uint32_t now = plat::TickCount();
    for (const Chunk& c : reply) {
        if (!c.bytes.empty()) pending_.push_back(Pending{c.bytes, now + c.afterMs, c.afterMs > 0, 0});
    }
}

void ScriptedDevice::ReleaseUnasked() {
    while (next_ < script_.size() && script_[next_].request.empty()) Release(script_[next_++].reply);
}

int32_t ScriptedDevice::Write(const uint8_t* data, int32_t length) {
    Bytes written(data, data + (length > 0 ? length : 0));
    writes_.push_back(written);
    if (responder_) {
        unanswered_.insert(unanswered_.end(), written.begin(), written.end());
        return 1;
    }
    if (acceptAny_) {
        if (next_ < script_.size()) Release(script_[next_++].reply);
        ReleaseUnasked();
        return 1;
    }
    partial_.insert(partial_.end(), written.begin(), written.end());
    while (!partial_.empty()) {
        if (next_ >= script_.size()) {
            Fault("sent beyond the script: " + ToHex(partial_));
            partial_.clear();
            break;
        }
        const Step& step = script_[next_];
        if (partial_.size() < step.request.size()) break;  // the rest may come in the next write
        Bytes got(partial_.begin(), partial_.begin() + static_cast<long>(step.request.size()));
        if (got != step.request) {
            Fault("request " + std::to_string(next_ + 1) + ": expected " + ToHex(step.request) + ", got " +
                  ToHex(got));
        }
        partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(step.request.size()));
        Release(script_[next_++].reply);
        ReleaseUnasked();
    }
    return 1;
}

void ScriptedDevice::DiscardInput() {
    ++clears;
    uint32_t now = plat::TickCount();
    // What has arrived is dropped; what is still on its way arrives later as scripted.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [now](const Pending& p) { return p.Arrived(now); }),
                   pending_.end());
    gap_ = false;
}

int32_t ScriptedDevice::Read(uint8_t* buffer, int32_t maxBytes) {
    if (responder_ && !unanswered_.empty()) {
        Bytes request;
        request.swap(unanswered_);
        Release(responder_(request));
    }
    if (maxBytes <= 0 || !buffer || pending_.empty()) return 0;
    if (gap_) {
        // Between two chunks the driver sees "nothing yet" once: the chunk ends a scan step.
        gap_ = false;
        return 0;
    }
    Pending& p = pending_.front();
    if (!p.Arrived(plat::TickCount())) return 0;
    size_t n = std::min(p.bytes.size() - p.taken, static_cast<size_t>(maxBytes));
    std::memcpy(buffer, p.bytes.data() + p.taken, n);
    p.taken += n;
    if (p.taken >= p.bytes.size()) {
        pending_.pop_front();
        gap_ = !pending_.empty();
    }
    return static_cast<int32_t>(n);
}

}  // namespace vl::testkit
