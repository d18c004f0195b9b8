#pragma once
// The scripted device of the driver test kit and of the built-in protocols' tests: the requests a
// driver must send and the reply the device gives to each, in chunks, on the test's clock. It
// needs neither the plug-in loader nor gtest, so any test can link it (library vl_testkit_device).
//
// A script is a list of exchanges. An exchange's request is compared once as many bytes have been
// sent, however many writes carried them; its reply chunks then become available in turn, each
// `afterMs` after the request was complete, with one silent read between two chunks (a chunk ends
// a scan step). An exchange without a request is the device speaking unasked: its reply comes as
// soon as the exchanges before it are done. An exchange without chunks is silence.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "drivers/framework/testkit/bytes.h"

namespace vl::testkit {

struct Chunk {
    Bytes bytes;
    uint32_t afterMs = 0;  // available this long after the request was complete
};

class ScriptedDevice {
public:
    // ---- The script
    void Expect(const Bytes& request, std::vector<Chunk> reply = {});
    void Expect(const Bytes& request, const std::vector<Bytes>& chunks);
    // One more chunk for the exchange scripted last.
    void AddReply(Chunk chunk);
    // Bytes the device sends without being asked, available at once.
    void Feed(const Bytes& bytes);
    // Each write is taken as the next request without comparing it (for drivers whose requests a
    // test does not pin down).
    void AcceptAnyRequest(bool on) { acceptAny_ = on; }
    // Called with every fault as it happens, besides recording it (a test framework's failure).
    void OnFault(std::function<void(const std::string&)> hook) { onFault_ = std::move(hook); }
    // A device that answers for itself in place of the script (the reply fuzzer): the bytes
    // written since its last answer go to `answer` when the driver next reads, and the chunks it
    // gives arrive as scripted ones do. A null function goes back to the script.
    using Responder = std::function<std::vector<Chunk>(const Bytes& request)>;
    void Respond(Responder answer) { responder_ = std::move(answer); }

    // ---- What the driver did
    const std::vector<Bytes>& Writes() const { return writes_; }  // one entry per write call
    Bytes Sent() const;                                           // every byte written, in order
    // Everything that did not go by the script ("request 2: expected ..., got ...").
    const std::vector<std::string>& Faults() const { return faults_; }
    int32_t clears = 0;  // DiscardInput calls

    // ---- What is left
    bool AllRequestsSent() const { return next_ >= script_.size(); }
    // Reply bytes released to the driver and not read (arrived or still on their way); bytes the
    // driver discarded do not count.
    size_t UnreadBytes() const;
    Bytes Unread() const;
    // The requests not (completely) sent, one text each ("request 2 never sent: 01 02").
    std::vector<std::string> Unsent() const;
    // Those and the reply bytes left unread.
    std::vector<std::string> Leftovers() const;
    // True when every scripted request was sent and every reply byte taken.
    bool Done() const { return AllRequestsSent() && UnreadBytes() == 0; }
    void Clear();

    // ---- The device side: what the host's device functions call
    int32_t Write(const uint8_t* data, int32_t length);  // 1
    int32_t Read(uint8_t* buffer, int32_t maxBytes);     // bytes given, 0 for nothing yet
    void DiscardInput();                                 // drops the input that has arrived

private:
    struct Step {
        Bytes request;
        std::vector<Chunk> reply;
    };
    struct Pending {
        Bytes bytes;
        uint32_t readyAt;
        bool delayed;  // only a delayed chunk asks the clock, so a clock swapped in later cannot hold one back
        size_t taken = 0;
        bool Arrived(uint32_t now) const { return !delayed || static_cast<int32_t>(now - readyAt) >= 0; }
    };
    void Fault(std::string text);
    void Release(const std::vector<Chunk>& reply);
    void ReleaseUnasked();

    std::vector<Step> script_;
    size_t next_ = 0;   // the exchange whose request is due
    Bytes partial_;     // bytes sent toward it so far
    std::deque<Pending> pending_;
    bool gap_ = false;  // a silent read is due before the next chunk
    bool acceptAny_ = false;
    std::vector<Bytes> writes_;
    std::vector<std::string> faults_;
    std::function<void(const std::string&)> onFault_;
    Responder responder_;
    Bytes unanswered_;  // written since the responder last answered
};

}  // namespace vl::testkit
