#include "common/record_array.h"

#include <cstddef>
#include <cstring>

#include "common/heap.h"
#include "common/scoped_buffer.h"

namespace {

constexpr unsigned kLargestStride = 1u << 29;

// A negative size copies nothing; a size above the largest stride would not fit its slot, so such
// an array refuses records instead of writing past them.
bool SizeFitsSlot(int32_t elementSize, int32_t stride) { return elementSize >= 0 && elementSize <= stride; }

}  // namespace

int NextPowerOfTwo(unsigned n) {
    unsigned p = 1;
    while (p < n && p < kLargestStride) p <<= 1;
    return static_cast<int>(p);
}

RecordArray::RecordArray(int elementSize) { Init(elementSize); }

RecordArray::~RecordArray() { RemoveAll(); }

void RecordArray::Init(int elementSize) {
    RemoveAll();  // meant for an empty array; a held block is released rather than lost
    elementSize_ = elementSize;
    stride_ = NextPowerOfTwo(static_cast<unsigned>(elementSize));
}

uint8_t* RecordArray::Slot(int index) const {
    return data_ + static_cast<std::size_t>(index) * static_cast<std::size_t>(stride_);
}

int RecordArray::Add(const void* record) { return InsertAt(record, count_); }

int RecordArray::InsertAt(const void* record, int index) {
    if (!record || index < 0 || index > count_ || !SizeFitsSlot(elementSize_, stride_)) return 0;
    if (count_ == INT32_MAX) return 0;
    const std::size_t size = static_cast<std::size_t>(elementSize_);
    const std::size_t stride = static_cast<std::size_t>(stride_);
    if (count_ < capacity_) {
        for (int i = count_; i > index; --i) std::memcpy(Slot(i), Slot(i - 1), size);
        std::memcpy(Slot(index), record, size);
    } else {
        int32_t step = count_ / 5;
        if (step < 1) step = 1;
        if (capacity_ > INT32_MAX - step) return 0;
        const std::size_t newCapacity = static_cast<std::size_t>(capacity_) + static_cast<std::size_t>(step);
        if (newCapacity > SIZE_MAX / stride) return 0;
        auto* block = static_cast<uint8_t*>(CommonHeapAlloc(newCapacity * stride));
        if (!block) return 0;
        if (data_) {
            std::memcpy(block, data_, static_cast<std::size_t>(index) * stride);
            std::memcpy(block + (static_cast<std::size_t>(index) + 1) * stride, Slot(index),
                        static_cast<std::size_t>(count_ - index) * stride);
        }
        std::memcpy(block + static_cast<std::size_t>(index) * stride, record, size);
        CommonHeapFree(data_);
        data_ = block;
        capacity_ += step;
    }
    ++count_;
    return 1;
}

int RecordArray::RemoveAt(int index) {
    if (count_ < 1 || !Holds(index)) return 0;
    if (count_ == 1) {
        RemoveAll();
        return 1;
    }
    const std::size_t size = static_cast<std::size_t>(elementSize_);
    for (int i = index; i < count_ - 1; ++i) std::memcpy(Slot(i), Slot(i + 1), size);
    --count_;
    return 1;
}

void RecordArray::RemoveAll() {
    CommonHeapFree(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

int RecordArray::GetAt(void* out, int index) const {
    if (!out || !Holds(index)) return 0;
    std::memcpy(out, Slot(index), static_cast<std::size_t>(elementSize_));
    return 1;
}

void RecordArray::SetAt(const void* record, int index) {
    if (!record || !Holds(index)) return;
    std::memcpy(Slot(index), record, static_cast<std::size_t>(elementSize_));
}

void* RecordArray::GetPtr(int index) const { return Holds(index) ? Slot(index) : nullptr; }

void RecordArray::Swap(int a, int b) {
    if (!Holds(a) || !Holds(b)) return;
    ScopedBuffer<uint8_t> first(elementSize_);
    ScopedBuffer<uint8_t> second(elementSize_);
    if (!first || !second) return;
    GetAt(first, a);
    GetAt(second, b);
    SetAt(first, b);
    SetAt(second, a);
}

void RecordArray::Copy(const RecordArray& other) {
    // Copying an array onto itself would empty it first and then find nothing to copy.
    if (&other == this) return;
    RemoveAll();
    // Sized for the larger of the two records, so differing sizes never read past the buffer.
    const int bufferSize = other.elementSize_ > elementSize_ ? other.elementSize_ : elementSize_;
    ScopedBuffer<uint8_t> record(bufferSize);
    if (!record) return;
    for (int i = 0; i < other.count_; ++i) {
        if (other.GetAt(record, i)) Add(record);
    }
}

RecordTable::RecordTable(int count, int elementSize)
    : count_(count > 0 ? count : 0),
      elementSize_(elementSize),
      stride_(NextPowerOfTwo(static_cast<unsigned>(elementSize))) {
    if (count_ == 0 || !SizeFitsSlot(elementSize_, stride_)) return;
    const std::size_t stride = static_cast<std::size_t>(stride_);
    if (static_cast<std::size_t>(count_) > SIZE_MAX / stride) return;
    data_ = static_cast<uint8_t*>(CommonHeapAlloc(static_cast<std::size_t>(count_) * stride));
    if (data_) std::memset(data_, 0, static_cast<std::size_t>(count_) * stride);
}

RecordTable::~RecordTable() { CommonHeapFree(data_); }

void RecordTable::Set(const void* record, int index) {
    if (!data_ || !record || index < 0 || index >= count_) return;
    std::memcpy(data_ + static_cast<std::size_t>(index) * static_cast<std::size_t>(stride_), record,
                static_cast<std::size_t>(elementSize_));
}

void RecordTable::Get(void* out, int index) const {
    if (!data_ || !out || index < 0 || index >= count_) return;
    std::memcpy(out, data_ + static_cast<std::size_t>(index) * static_cast<std::size_t>(stride_),
                static_cast<std::size_t>(elementSize_));
}
