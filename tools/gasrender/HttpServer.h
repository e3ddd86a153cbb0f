// The HTTP server of `gasrender serve`, in a library of its own (gasrender-serve.so
// beside gasrender), loaded by serve when it runs: the HTTP library brings TLS,
// compression and their start-up cost, which no other command should pay. Only
// plain C types cross the boundary, and no exception does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a call's meaning changes.
#define GAS_HTTP_INTERFACE_VERSION 1u
#define GAS_HTTP_LIBRARY_FILE "gasrender-serve.so"
#define GAS_HTTP_ENTRY_POINT "GasHttpGetInterface"

typedef struct GasHttpServer GasHttpServer;
typedef struct GasHttpRequest GasHttpRequest;
typedef struct GasHttpResponse GasHttpResponse;

// Answers one request on one of the server's threads; must not throw. For the
// gate (the pre-routing check), returns non-zero when it answered the request
// itself; for a route the value is ignored.
typedef int (*GasHttpHandler)(void* context, const GasHttpRequest* request,
                              GasHttpResponse* response);

struct GasHttpInterface {
    uint32_t fVersion;
    // A server refusing bodies over maxBody bytes, with read and write timeouts
    // in seconds; only a quick restart may share its port (SO_REUSEADDR). Null on
    // failure.
    GasHttpServer* (*fCreate)(size_t maxBody, int32_t readTimeout, int32_t writeTimeout);
    void (*fDestroy)(GasHttpServer* server);
    // Binds to address:port (port 0: any free one); the port bound, or -1.
    int32_t (*fBind)(GasHttpServer* server, const char* address, int32_t port);
    void (*fSetGate)(GasHttpServer* server, GasHttpHandler gate, void* context);
    // method "GET" or "POST"; path as the HTTP library matches it.
    void (*fRoute)(GasHttpServer* server, const char* method, const char* path,
                   GasHttpHandler handler, void* context);
    // Serves until stopped; non-zero when the server ran and stopped cleanly.
    int (*fListen)(GasHttpServer* server);
    int (*fIsRunning)(GasHttpServer* server);
    void (*fStop)(GasHttpServer* server);

    // The header's value (empty when absent); *present tells whether it was sent.
    // The text lives as long as the request.
    const char* (*fHeader)(const GasHttpRequest* request, const char* name, int* present);
    void (*fBody)(const GasHttpRequest* request, const char** data, size_t* size);

    void (*fSetStatus)(GasHttpResponse* response, int32_t status);
    void (*fSetHeader)(GasHttpResponse* response, const char* name, const char* value);
    // Copies the content.
    void (*fSetContent)(GasHttpResponse* response, const char* data, size_t size,
                        const char* contentType);
};

typedef const struct GasHttpInterface* (*GasHttpGetInterfaceFunction)(uint32_t version);

#ifdef __cplusplus
}
#endif
