// UTF-8 text in fixed-capacity or heap buffers. Each 16-bit character is
// encoded on its own (at most 3 bytes when written here, up to 4 when read).
// Text that does not fit a fixed string is cut at its capacity, byte-wise.
#pragma once

#include <cstdint>

#include "frame/QXArray.h"
#include "frame/QXMemory.h"

// Encodes one 16-bit character into out (room for 3 bytes); returns the byte count.
uint32_t UnicodeToUTF8Char(uint16_t c, uint8_t* out);
// Decodes the character whose lead byte is at text[0], reading at most available
// bytes (missing ones read as 0). Returns the bytes used, 0 for a byte that
// cannot start a character.
uint32_t UTF8CharToUnicode(const uint8_t* text, uint32_t available, uint16_t& out);
// Bytes taken by the character with this lead byte, as the append operator sees it.
inline uint32_t QXStrCharLen(uint8_t) {
    return 1;
}

// Ordering of two zero-terminated texts: -1, 0 or 1.
int32_t QXCompareStrings(const char* a, const char* b);
// Upper-cases a zero-terminated text in place.
void QXUpperString(char* text);

// Abstract base of the string family: character count, byte length and
// capacity, with the storage (capacity + 1 bytes) supplied by the subclass.
class TQXString : public TQXObject {
public:
    virtual ~TQXString() = default;

    // FromText with the other string's bytes; assignment to itself does nothing.
    virtual TQXString& operator=(const TQXString& other);
    virtual TQXString& operator+=(const TQXString& other);
    // Appends the character's low 8 bits as one byte, if it fits.
    virtual TQXString& operator+=(uint16_t c);
    virtual bool operator<(const TQXString& other) const;
    virtual bool operator>(const TQXString& other) const;
    virtual bool operator<=(const TQXString& other) const;
    virtual bool operator>=(const TQXString& other) const;
    // Exact byte-wise comparison.
    virtual bool operator==(const TQXString& other) const;
    virtual bool operator!=(const TQXString& other) const;
    // Inserts source before character number index (index == count appends).
    virtual void InsertStr(const TQXString& source, int32_t index);
    // Sets the byte length, limited by the capacity (dynamic strings grow first).
    virtual void SetByteLength(uint32_t byteLength);
    virtual void SetMaxLength(uint32_t capacity);
    // Address of the storage.
    virtual char* GetString() const = 0;

    char* StrGet() { return GetString(); }
    const char* StrGet() const { return GetString(); }

    // Replaces the text with byteCount bytes of text (cut at the capacity).
    void FromText(const char* text, uint32_t byteCount);
    void FromText(const char* zeroTerminated);
    // Writes at most maximum 16-bit units, the terminating zero included.
    void ToUnicode(uint16_t* destination, uint32_t maximum) const;
    // Replaces the text with a zero-terminated 16-bit text.
    void FromUnicode(const uint16_t* text);
    uint16_t GetCharAt(int32_t index) const;
    void SetCharAt(uint16_t c, int32_t index);
    void ToUpper();

    uint32_t GetCharCount() const { return fCharCount; }
    uint32_t GetByteLength() const { return fByteLength; }
    uint32_t GetCapacity() const { return fCapacity; }
    bool IsEmpty() const { return fByteLength == 0; }

protected:
    explicit TQXString(uint32_t capacity) : fCapacity(capacity) {}
    TQXString(const TQXString&) = default;

    // Characters (bytes below 0x80 or in 0xC2..0xF4) up to the first zero byte.
    static uint32_t CountChars(const char* text);
    // Byte offset of character number index; the byte length for index >= count.
    uint32_t ByteOffsetOfChar(uint32_t index) const;
    // Writes the terminating zero (storage-less empty strings have it already).
    void Terminate();

    uint32_t fCharCount = 0;
    uint32_t fByteLength = 0;
    uint32_t fCapacity = 0;
};

// A string whose storage lies inside the object.
template <uint32_t N> class TQXFixedString : public TQXString {
public:
    TQXFixedString() : TQXString(N) {}
    explicit TQXFixedString(const char* text) : TQXString(N) { FromText(text); }
    TQXFixedString(const TQXFixedString&) = default;
    using TQXString::operator=;
    TQXFixedString& operator=(const TQXFixedString& other) {
        TQXString::operator=(other);
        return *this;
    }

    char* GetString() const override { return const_cast<char*>(fData); }

private:
    char fData[N + 1] = {};
};

class TQXString15 : public TQXFixedString<15> {
public:
    using TQXFixedString::TQXFixedString;
    using TQXString::operator=;
    TQXString15& operator=(const TQXString15& other) {
        TQXString::operator=(other);
        return *this;
    }
};

class TQXString31 : public TQXFixedString<31> {
public:
    using TQXFixedString::TQXFixedString;
    using TQXString::operator=;
    TQXString31& operator=(const TQXString31& other) {
        TQXString::operator=(other);
        return *this;
    }
};

class TQXString255 : public TQXFixedString<255> {
public:
    using TQXFixedString::TQXFixedString;
    using TQXString::operator=;
    TQXString255& operator=(const TQXString255& other) {
        TQXString::operator=(other);
        return *this;
    }
};

class TQXString1023 : public TQXFixedString<1023> {
public:
    using TQXFixedString::TQXFixedString;
    using TQXString::operator=;
    TQXString1023& operator=(const TQXString1023& other) {
        TQXString::operator=(other);
        return *this;
    }
};

// A string in a heap block of capacity + 1 bytes that it owns. Without storage
// (nothing allocated yet, or the host had no memory) it is empty with capacity 0.
class TQXDynamicString : public TQXString {
public:
    TQXDynamicString() : TQXString(0) {}
    explicit TQXDynamicString(const char* text) : TQXString(0) { FromText(text); }
    TQXDynamicString(const TQXDynamicString& other);
    explicit TQXDynamicString(const TQXString& other);
    ~TQXDynamicString() override;

    using TQXString::operator=;
    TQXDynamicString& operator=(const TQXDynamicString& other) {
        TQXString::operator=(other);
        return *this;
    }

    TQXString& operator+=(const TQXString& other) override;
    using TQXString::operator+=;
    void InsertStr(const TQXString& source, int32_t index) override;
    void SetByteLength(uint32_t byteLength) override;
    void SetMaxLength(uint32_t capacity) override;
    char* GetString() const override;
    // Resizes the block to capacity + 1 bytes; on failure the string is emptied
    // and left without storage.
    virtual bool AllocateDynamicString(uint32_t capacity);

    // Appends byteCount bytes of text, growing as needed.
    void Append(const char* text, uint32_t byteCount);
    // Frees the storage and leaves an empty string with capacity 0.
    void InitializeDynamic();

private:
    char* fStorage = nullptr;
};
static_assert(sizeof(TQXDynamicString) == 32, "a dynamic string is 32 bytes");

// 16-bit text made from a string: character count + 1 units, zero-terminated.
class TQXWideString : public TQXArray<uint16_t> {
public:
    explicit TQXWideString(const TQXString& text);
    const uint16_t* Get() const { return Data(); }
};
