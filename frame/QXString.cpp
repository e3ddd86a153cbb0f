#include "frame/QXString.h"

#include <cstdint>
#include <cstring>

namespace {

// Bytes that start a character: ASCII and the UTF-8 lead bytes.
inline bool IsCharStart(uint8_t b) {
    return b < 0x80 || (b >= 0xC2 && b <= 0xF4);
}

inline uint8_t ByteAt(const uint8_t* text, uint32_t available, uint32_t i) {
    return i < available ? text[i] : 0;
}

inline uint32_t Min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Empty text handed out by a dynamic string that has no storage; never written.
char gEmptyText[1] = {0};

} // namespace

uint32_t UnicodeToUTF8Char(uint16_t c, uint8_t* out) {
    if (c <= 127) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c <= 2047) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 63));
        return 2;
    }
    // Surrogate halves land here too, each as three bytes of its own.
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 63));
    out[2] = static_cast<uint8_t>(0x80 | (c & 63));
    return 3;
}

uint32_t UTF8CharToUnicode(const uint8_t* text, uint32_t available, uint16_t& out) {
    const uint8_t b = ByteAt(text, available, 0);
    if (b < 0x80) {
        out = b;
        return 1;
    }
    const uint32_t b1 = ByteAt(text, available, 1) & 63u;
    if (b >= 0xC2 && b <= 0xDF) {
        out = static_cast<uint16_t>(((b & 31u) << 6) | b1);
        return 2;
    }
    const uint32_t b2 = ByteAt(text, available, 2) & 63u;
    if (b >= 0xE0 && b <= 0xEF) {
        out = static_cast<uint16_t>(((b & 15u) << 12) | (b1 << 6) | b2);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // Only the low 16 bits of the code point survive.
        const uint32_t b3 = ByteAt(text, available, 3) & 63u;
        out = static_cast<uint16_t>(((b1 & 15u) << 12) | (b2 << 6) | b3);
        return 4;
    }
    out = 0;
    return 0;
}

// This platform has no system collation the modules may rely on, so ordering is
// a case-insensitive comparison of the bytes with ASCII case folding, as the
// Windows build orders its texts; bytes of 0x80 and above compare by value.
int32_t QXCompareStrings(const char* a, const char* b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a ? a : "");
    const auto* pb = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (;; ++pa, ++pb) {
        uint32_t ca = *pa, cb = *pb;
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Upper-cases ASCII letters only: every other byte stays, so UTF-8 sequences and
// the byte length are untouched.
void QXUpperString(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
}

// ---------------------------------------------------------------------------
// TQXString

uint32_t TQXString::CountChars(const char* text) {
    uint32_t count = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        if (IsCharStart(*p)) ++count;
    return count;
}

uint32_t TQXString::ByteOffsetOfChar(uint32_t index) const {
    if (index >= fCharCount) return fByteLength;
    const auto* s = reinterpret_cast<const uint8_t*>(GetString());
    uint32_t n = 0;
    for (uint32_t pos = 0; pos < fByteLength; ++pos) {
        if (!IsCharStart(s[pos])) continue;
        if (n == index) return pos;
        ++n;
    }
    return fByteLength;
}

void TQXString::Terminate() {
    char* s = GetString();
    if (s[fByteLength] != 0) s[fByteLength] = 0;
}

void TQXString::SetByteLength(uint32_t byteLength) {
    fByteLength = Min(byteLength, fCapacity);
}

void TQXString::SetMaxLength(uint32_t) {}

void TQXString::FromText(const char* text, uint32_t byteCount) {
    if (!text) byteCount = 0;
    SetByteLength(byteCount);
    char* s = GetString();
    if (fByteLength) QXmemcpy(s, text, fByteLength);
    Terminate();
    fCharCount = Min(CountChars(s), fByteLength);
}

void TQXString::FromText(const char* zeroTerminated) {
    FromText(zeroTerminated,
             zeroTerminated ? static_cast<uint32_t>(std::strlen(zeroTerminated)) : 0);
}

TQXString& TQXString::operator=(const TQXString& other) {
    if (&other != this) FromText(other.GetString(), other.fByteLength);
    return *this;
}

TQXString& TQXString::operator+=(const TQXString& other) {
    const uint32_t added = other.fByteLength;
    if (added == 0) return *this;
    const uint32_t old = fByteLength;
    SetByteLength(old + added);
    // Read the source only now: appending a string to itself must see its bytes
    // where they are after any growth.
    if (fByteLength > old)
        QXmemcpy(GetString() + old, other.GetString(), Min(added, fByteLength - old));
    Terminate();
    fCharCount = CountChars(GetString());
    return *this;
}

TQXString& TQXString::operator+=(uint16_t c) {
    const uint32_t old = fByteLength;
    SetByteLength(old + 1);
    if (fByteLength == old + 1) {
        GetString()[old] = static_cast<char>(c & 0xFF);
        Terminate();
        ++fCharCount;
    }
    return *this;
}

bool TQXString::operator<(const TQXString& other) const {
    return QXCompareStrings(GetString(), other.GetString()) < 0;
}
bool TQXString::operator>(const TQXString& other) const {
    return QXCompareStrings(GetString(), other.GetString()) > 0;
}
bool TQXString::operator<=(const TQXString& other) const {
    return QXCompareStrings(GetString(), other.GetString()) <= 0;
}
bool TQXString::operator>=(const TQXString& other) const {
    return QXCompareStrings(GetString(), other.GetString()) >= 0;
}
bool TQXString::operator==(const TQXString& other) const {
    return std::strcmp(GetString(), other.GetString()) == 0;
}
bool TQXString::operator!=(const TQXString& other) const {
    return !(*this == other);
}

void TQXString::InsertStr(const TQXString& source, int32_t index) {
    if (source.fCharCount == 0 || index < 0 || uint32_t(index) > fCharCount) return;
    const uint32_t pos = ByteOffsetOfChar(uint32_t(index));
    const uint32_t added = source.fByteLength;
    const uint32_t old = fByteLength;

    // Inserting a string into itself: keep a copy of the source before the tail moves.
    const char* src = source.GetString();
    void* copy = nullptr;
    if (&source == this) {
        copy = QXmalloc(added ? added : 1);
        if (!copy) return;
        QXmemcpy(copy, src, added);
        src = static_cast<const char*>(copy);
    }

    char* s = GetString();
    if (old + added <= fCapacity) {
        QXmemcpy(s + pos + added, s + pos, old - pos);
        QXmemcpy(s + pos, src, added);
        fByteLength = old + added;
        fCharCount += source.fCharCount;
        Terminate();
    } else {
        // Cut at the capacity: the tail and the source keep what fits.
        const uint32_t tailDest = pos + added;
        if (tailDest < fCapacity)
            QXmemcpy(s + tailDest, s + pos, Min(old - pos, fCapacity - tailDest));
        if (pos < fCapacity) QXmemcpy(s + pos, src, Min(added, fCapacity - pos));
        fByteLength = fCapacity;
        Terminate();
        fCharCount = CountChars(s);
    }
    QXfree(copy);
}

void TQXString::ToUnicode(uint16_t* destination, uint32_t maximum) const {
    if (!destination || maximum == 0) return;
    const auto* s = reinterpret_cast<const uint8_t*>(GetString());
    uint32_t written = 0, pos = 0;
    // A byte that cannot start a character writes 0 without advancing, so the
    // remainder of the output is zero.
    while (written < maximum && pos < fByteLength) {
        uint16_t c = 0;
        pos += UTF8CharToUnicode(s + pos, fByteLength - pos, c);
        destination[written++] = c;
    }
    destination[written < maximum ? written : maximum - 1] = 0;
}

void TQXString::FromUnicode(const uint16_t* text) {
    if (!text) return;
    uint32_t needed = 0;
    for (const uint16_t* p = text; *p; ++p)
        needed += *p <= 127 ? 1 : (*p < 2048 ? 2 : 3);
    if (needed == 0) {
        FromText(nullptr, 0);
        return;
    }
    SetByteLength(needed);
    auto* s = reinterpret_cast<uint8_t*>(GetString());
    uint32_t written = 0, count = 0;
    // Characters are encoded while they fit whole; the first that does not is
    // dropped together with everything after it.
    for (const uint16_t* p = text; *p; ++p) {
        uint8_t bytes[3];
        const uint32_t n = UnicodeToUTF8Char(*p, bytes);
        if (written + n > fByteLength) break;
        QXmemcpy(s + written, bytes, n);
        written += n;
        ++count;
    }
    fCharCount = count;
    fByteLength = written;
    Terminate();
}

uint16_t TQXString::GetCharAt(int32_t index) const {
    if (index < 0) index = 0;
    if (uint32_t(index) >= fCharCount) return 0;
    const uint32_t pos = ByteOffsetOfChar(uint32_t(index));
    uint16_t c = 0;
    UTF8CharToUnicode(reinterpret_cast<const uint8_t*>(GetString()) + pos, fByteLength - pos, c);
    return c;
}

void TQXString::SetCharAt(uint16_t c, int32_t index) {
    if (index < 0 || uint32_t(index) >= fCharCount) return;
    const uint32_t pos = ByteOffsetOfChar(uint32_t(index));
    const uint32_t old = fByteLength;
    if (pos >= old) return;
    uint16_t previous = 0;
    uint32_t oldLen =
        UTF8CharToUnicode(reinterpret_cast<const uint8_t*>(GetString()) + pos, old - pos, previous);
    oldLen = Min(oldLen, old - pos); // a sequence cut at the end of the text
    uint8_t bytes[3];
    const uint32_t newLen = UnicodeToUTF8Char(c, bytes);
    const uint32_t tailStart = pos + oldLen;
    const uint32_t tailLen = old - tailStart;
    const uint32_t wanted = old - oldLen + newLen;

    if (newLen <= oldLen) {
        char* s = GetString();
        QXmemcpy(s + pos, bytes, newLen);
        QXmemcpy(s + pos + newLen, s + tailStart, tailLen);
        fByteLength = wanted;
        Terminate();
        return;
    }
    SetByteLength(wanted);
    if (fByteLength <= pos) {
        // The storage could not grow (a dynamic string is then empty).
        if (fByteLength == 0) fCharCount = 0;
        return;
    }
    char* s = GetString();
    const uint32_t length = fByteLength;
    const uint32_t tailDest = pos + newLen;
    if (tailDest < length) QXmemcpy(s + tailDest, s + tailStart, Min(tailLen, length - tailDest));
    QXmemcpy(s + pos, bytes, Min(newLen, length - pos));
    Terminate();
    if (length < wanted) fCharCount = CountChars(s); // cut at the capacity
}

void TQXString::ToUpper() {
    QXUpperString(GetString());
}

// ---------------------------------------------------------------------------
// TQXDynamicString

TQXDynamicString::TQXDynamicString(const TQXDynamicString& other) : TQXString(0) {
    FromText(other.GetString(), other.GetByteLength());
}

TQXDynamicString::TQXDynamicString(const TQXString& other) : TQXString(0) {
    FromText(other.GetString(), other.GetByteLength());
}

TQXDynamicString::~TQXDynamicString() {
    QXfree(fStorage);
}

char* TQXDynamicString::GetString() const {
    return fStorage ? fStorage : gEmptyText;
}

bool TQXDynamicString::AllocateDynamicString(uint32_t capacity) {
    // The block holds the zero byte too; a capacity whose block size would wrap
    // to 0 is refused like a failed allocation.
    void* block = capacity < UINT32_MAX ? QXrealloc(fStorage, capacity + 1) : nullptr;
    if (!block) {
        InitializeDynamic();
        return false;
    }
    fStorage = static_cast<char*>(block);
    fCapacity = capacity;
    return true;
}

void TQXDynamicString::InitializeDynamic() {
    QXfree(fStorage);
    fStorage = nullptr;
    fCharCount = 0;
    fByteLength = 0;
    fCapacity = 0;
}

void TQXDynamicString::SetByteLength(uint32_t byteLength) {
    if (fCapacity < byteLength) AllocateDynamicString(byteLength);
    fByteLength = Min(byteLength, fCapacity);
}

// A smaller capacity also cuts the text, so that it always fits its block.
void TQXDynamicString::SetMaxLength(uint32_t capacity) {
    if (capacity == fCapacity) return;
    if (!AllocateDynamicString(capacity)) return;
    if (fByteLength > capacity) {
        fByteLength = capacity;
        Terminate();
        fCharCount = CountChars(fStorage);
    }
}

void TQXDynamicString::Append(const char* text, uint32_t byteCount) {
    if (!text || byteCount == 0) return;
    // Text from our own block must be found again after the block moves.
    const bool inside = fStorage && text >= fStorage && text <= fStorage + fByteLength;
    const size_t offset = inside ? size_t(text - fStorage) : 0;
    const uint32_t old = fByteLength;
    SetByteLength(old + byteCount);
    if (fByteLength <= old) return; // no storage to be had
    if (inside) text = fStorage + offset;
    QXmemcpy(fStorage + old, text, Min(byteCount, fByteLength - old));
    Terminate();
    fCharCount = CountChars(fStorage);
}

TQXString& TQXDynamicString::operator+=(const TQXString& other) {
    if (&other == this) {
        // Same string: the source moves with the block.
        TQXString::operator+=(other);
        return *this;
    }
    Append(other.GetString(), other.GetByteLength());
    return *this;
}

void TQXDynamicString::InsertStr(const TQXString& source, int32_t index) {
    if (source.GetCharCount() == 0 || index < 0 || uint32_t(index) > fCharCount) return;
    // Positions are kept in 32 bits, so long texts insert correctly too.
    const uint32_t pos = ByteOffsetOfChar(uint32_t(index));
    const uint32_t added = source.GetByteLength();
    if (added >= UINT32_MAX - fByteLength) return; // the result would not fit 32 bits
    const uint32_t total = fByteLength + added;
    char* block = static_cast<char*>(QXmalloc(total + 1));
    if (!block) return;
    const char* s = GetString();
    QXmemcpy(block, s, pos);
    QXmemcpy(block + pos, source.GetString(), added);
    QXmemcpy(block + pos + added, s + pos, fByteLength - pos);
    block[total] = 0;
    FromText(block, total);
    QXfree(block);
}

// ---------------------------------------------------------------------------

TQXWideString::TQXWideString(const TQXString& text) : TQXArray<uint16_t>(text.GetCharCount() + 1) {
    if (GetElemCount()) text.ToUnicode(Data(), GetElemCount());
}
