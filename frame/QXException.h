// The frame's exception: thrown, never returned, for exhausted memory and
// broken invariants.
#pragma once

#include "frame/QXMemory.h"
#include "frame/QXTypes.h"

class TQXException {
public:
    TQXException(int32_t code, const char* file, int32_t line)
        : fErrorCode(code), fFileName(file), fLine(line) {}
    TQXException(const TQXException& other)
        : fErrorCode(other.fErrorCode), fFileName(other.fFileName), fLine(other.fLine) {}
    TQXException& operator=(const TQXException&) = delete;
    ~TQXException() { delete fDetail; }

    // The source file name, as the SDK reports it (may be null).
    const char* what() const { return fFileName; }

    int32_t fErrorCode;
    const char* fFileName;
    int32_t fLine;
    TQXObject* fDetail = nullptr; // owned; unused in this system, never copied
};

#define QX_THROW(code) throw TQXException((code), __FILE__, __LINE__)
