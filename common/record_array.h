#pragma once
// Growable array and fixed table of fixed-size records, copied in and out by value. Each record
// sits in a slot whose size is the record size rounded up to a power of two. Single-threaded: a
// caller that shares one between threads guards it itself.
#include <cstdint>

// Smallest power of two >= n, from 1 up to at most 2^29 (n = 0 and 1 give 1; n > 2^29 gives 2^29).
int NextPowerOfTwo(unsigned n);

class RecordArray {
public:
    explicit RecordArray(int elementSize);
    ~RecordArray();
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;

    // Sets the record size; only on an empty array.
    void Init(int elementSize);

    int Add(const void* record);                 // 1 stored at the end, 0 not stored
    int InsertAt(const void* record, int index); // index 0..count; 1 / 0 (array unchanged)
    int RemoveAt(int index);                     // 1 removed, 0 index not held
    void RemoveAll();
    int GetAt(void* out, int index) const;       // 1 copied out, 0 index not held
    void SetAt(const void* record, int index);   // overwrites a held record, else nothing
    // The slot inside the block, null when not held; valid until the next insertion or removal.
    void* GetPtr(int index) const;
    void Swap(int a, int b);                     // both indexes must be held, else nothing
    void Copy(const RecordArray& other);         // replaces the contents with copies of other's records

    int GetCount() const { return count_; }
    int GetElementSize() const { return elementSize_; }
    int GetCapacity() const { return capacity_; }

private:
    bool Holds(int index) const { return data_ && index >= 0 && index < count_; }
    uint8_t* Slot(int index) const;

    uint8_t* data_ = nullptr;
    int32_t elementSize_ = 0;
    int32_t stride_ = 1;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

class RecordTable {
public:
    RecordTable(int count, int elementSize);
    ~RecordTable();
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    void Set(const void* record, int index);     // 0 <= index < count, else nothing
    void Get(void* out, int index) const;        // 0 <= index < count, else nothing

    int GetCount() const { return count_; }
    int GetElementSize() const { return elementSize_; }
    bool IsAllocated() const { return data_ != nullptr; }

private:
    int32_t count_ = 0;
    int32_t elementSize_ = 0;
    int32_t stride_ = 1;
    uint8_t* data_ = nullptr;
};
