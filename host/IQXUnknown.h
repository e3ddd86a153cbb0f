// The root of every interface, and the class factory a module hands out.
#pragma once

#include "frame/QXTypes.h"

inline constexpr QXGUID IID_IQXUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr QXGUID IID_IQXClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Reference-counted interface. Whoever receives an interface pointer owns one
// reference. QueryInterface releases whatever *out held before storing into it,
// so callers pass a null slot or one whose reference they give up. A getter that
// returns an interface pointer as its result hands the caller one reference too.
struct IQXUnknown {
    virtual QXCOMErr QueryInterface(const QXGUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

struct IQXClassFactory : IQXUnknown {
    // Creates an instance of the factory's class, aggregated in outer when given.
    virtual QXCOMErr CreateInstance(IQXUnknown* outer, const QXGUID& iid, void** out) = 0;
    virtual QXCOMErr LockServer(bool lock) = 0;
};
