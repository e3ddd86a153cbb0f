// gasrender-serve.so: the server of `gasrender serve` on Debian's cpp-httplib.
#include "HttpServer.h"

#include <sys/socket.h>

#include <httplib.h>

#include "GuardedHttpServer.h"

#include <new>
#include <string>

// Completes the type that the C header only declares: callers hold a bare pointer and reach the
// server through the function table.
struct GasHttpServer {
    GuardedHttpServer fServer;
};
// Wraps a reference for the length of one handler call. The wrapper lives on the calling lambda's
// stack, so a handler must not keep the pointer after it returns.
struct GasHttpRequest {
    const httplib::Request& fRequest;
};
struct GasHttpResponse {
    httplib::Response& fResponse;
};

namespace {

// Options are set before the server is handed out because the library applies them when Bind
// creates the socket. Null means the allocation failed.
GasHttpServer* Create(size_t maxBody, int32_t readTimeout, int32_t writeTimeout) {
    GasHttpServer* server = new (std::nothrow) GasHttpServer;
    if (!server) return nullptr;
    server->fServer.set_payload_max_length(maxBody);
    // The library's default shares the port (SO_REUSEPORT): a second server on
    // the same port would silently take half of the page's requests. Only a
    // quick restart after a previous run's connections is allowed.
    server->fServer.set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The second argument is microseconds, so a readTimeout of 5 reaches the connection code as
    // 5000 ms.
    server->fServer.set_read_timeout(readTimeout, 0);
    server->fServer.set_write_timeout(writeTimeout, 0);
    return server;
}

void Destroy(GasHttpServer* server) {
    delete server;
}

// Must succeed before Listen, which serves on the socket bound here. Exceptions become -1, since
// none may cross the C boundary.
int32_t Bind(GasHttpServer* server, const char* address, int32_t port) {
    try {
        if (port == 0) {
            const int bound = server->fServer.bind_to_any_port(address);
            return bound > 0 ? bound : -1;
        }
        return server->fServer.bind_to_port(address, port) ? port : -1;
    } catch (...) {
        return -1;
    }
}

// Runs ahead of routing: a non-zero answer from the gate marks the request handled, and no route
// sees it. The context is kept as a raw pointer and used from several worker threads at once, so
// it must outlive serving and tolerate concurrent calls.
void SetGate(GasHttpServer* server, GasHttpHandler gate, void* context) {
    server->fServer.set_pre_routing_handler(
        [gate, context](const httplib::Request& request, httplib::Response& response) {
            GasHttpRequest in{request};
            GasHttpResponse out{response};
            return gate(context, &in, &out) ? httplib::Server::HandlerResponse::Handled
                                            : httplib::Server::HandlerResponse::Unhandled;
        });
}

void Route(GasHttpServer* server, const char* method, const char* path, GasHttpHandler handler,
           void* context) {
    // The handler's return value is dropped here; only the gate's decides anything.
    auto call = [handler, context](const httplib::Request& request, httplib::Response& response) {
        GasHttpRequest in{request};
        GasHttpResponse out{response};
        handler(context, &in, &out);
    };
    if (std::string(method) == "POST")
        server->fServer.Post(path, call);
    else
        server->fServer.Get(path, call);
}

// Blocks the calling thread until the server stops, so Stop has to come from another thread or a
// handler.
int Listen(GasHttpServer* server) {
    try {
        return server->fServer.listen_after_bind() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int IsRunning(GasHttpServer* server) {
    return server->fServer.is_running() ? 1 : 0;
}

// Goes through GuardedHttpServer's own Stop, which sets its stopping flag before stopping the
// library; connections waiting for a request poll that flag and end.
void Stop(GasHttpServer* server) {
    server->fServer.Stop();
}

// A header sent with no value and an absent one both give "", and only *present (1 or 0) tells
// them apart. present may be null.
const char* Header(const GasHttpRequest* request, const char* name, int* present) {
    // The first value, as the library's own get_header_value gives it.
    const auto range = request->fRequest.headers.equal_range(name);
    if (present) *present = range.first != range.second;
    return range.first != range.second ? range.first->second.c_str() : "";
}

void Body(const GasHttpRequest* request, const char** data, size_t* size) {
    *data = request->fRequest.body.data();
    *size = request->fRequest.body.size();
}

void SetStatus(GasHttpResponse* response, int32_t status) {
    response->fResponse.status = status;
}

void SetHeader(GasHttpResponse* response, const char* name, const char* value) {
    response->fResponse.set_header(name, value);
}

void SetContent(GasHttpResponse* response, const char* data, size_t size, const char* contentType) {
    response->fResponse.set_content(data, size, contentType);
}

// Filled by position, so the order must match the fields of GasHttpInterface. Destroy and Stop
// have the same signature, and swapping them would still compile.
const GasHttpInterface kInterface = {GAS_HTTP_INTERFACE_VERSION,
                                     Create,
                                     Destroy,
                                     Bind,
                                     SetGate,
                                     Route,
                                     Listen,
                                     IsRunning,
                                     Stop,
                                     Header,
                                     Body,
                                     SetStatus,
                                     SetHeader,
                                     SetContent};

} // namespace

// Has C linkage and default visibility so that it can be looked up by its plain name. A caller
// built for another interface version gets null instead of a table it would misread.
extern "C" __attribute__((visibility("default"))) const GasHttpInterface*
GasHttpGetInterface(uint32_t version) {
    return version == GAS_HTTP_INTERFACE_VERSION ? &kInterface : nullptr;
}
