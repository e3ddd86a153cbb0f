// `gasrender serve` through its HTTP API, as the page (or another client) uses
// it: the built binary runs on a free loopback port and is stopped by a signal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "FullDisk.h"
#include "GasrenderRunner.h"
#include "support/Process.h"
#include "support/WaitFor.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const kScene = R"({
  "image": {"width": 48, "height": 28, "background": [0.1, 0.2, 0.3, 1]},
  "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "fov": 30},
  "lights": [{"name": "sun", "type": "distant", "direction": [-0.3, 0.5, -1]}],
  "shaders": [{"name": "Half", "type": "constant", "value": 0.5}],
  "objects": [
    {"name": "smog", "class": "Smog", "params": {"fSize": 4, "fDensity": 1, "fShadingMode": "Opt2"}},
    {"name": "puff", "class": "Clouds", "position": [20, 0, 0]}
  ]
})";

// A running `gasrender serve`, started in a directory with the given arguments;
// the address comes from the first line it prints.
class ServeProcess {
public:
    ServeProcess(const std::string& directory, const std::vector<std::string>& args)
        : fProcess(directory, testsupport::GasrenderPath(), WithServe(args),
                   testsupport::ChildOutput{true, ".serve-stderr"}),
          fStderrPath(directory + "/.serve-stderr") {
        // The address line, or nothing when the server ends first (within 30 s).
        const std::string line = fProcess.ReadLine(std::chrono::seconds(30));
        const std::string prefix = "http://127.0.0.1:";
        if (line.rfind(prefix, 0) == 0) fPort = std::stoi(line.substr(prefix.size()));
    }

    int Port() const { return fPort; }
    std::string HostHeader() const { return "127.0.0.1:" + std::to_string(fPort); }
    std::unique_ptr<httplib::Client> Client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", fPort);
        client->set_read_timeout(60, 0);
        return client;
    }
    // Sends the signal and answers the exit code (-1 when killed by a signal).
    int Stop(int signal) {
        fProcess.Signal(signal);
        return fProcess.Wait();
    }
    // Waits for the process to end by itself; its exit code.
    int Wait() { return fProcess.Wait(); }
    std::string Stderr() const { return ReadFile(fStderrPath); }

private:
    static std::vector<std::string> WithServe(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"serve"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    testsupport::ChildProcess fProcess;
    int fPort = 0;
    std::string fStderrPath;
};

// A server on a scene written to the directory's scene.json, with one render thread.
std::unique_ptr<ServeProcess> ServeScene(const ScratchDirectory& directory,
                                         const std::string& scene = kScene) {
    WriteFile(directory + "/scene.json", scene);
    return std::make_unique<ServeProcess>(
        directory, std::vector<std::string>{"scene.json", "--port", "0", "--threads", "1"});
}

httplib::Result PostJson(httplib::Client& client, const std::string& path,
                         const std::string& body) {
    return client.Post(path.c_str(), body, "application/json");
}

// Waits until the full-size preview of the newest change is shown; its PNG bytes.
std::string FullPreview(httplib::Client& client) {
    std::string png;
    testsupport::WaitFor(
        [&] {
            auto progress = client.Get("/api/progress");
            if (!progress || progress->status != 200) return false;
            const Json answer = Json::parse(progress->body);
            if (answer["shown"]["generation"] != answer["generation"] ||
                answer["shown"]["level"] != "full")
                return false;
            auto preview = client.Get("/api/preview");
            if (!preview || preview->status != 200 ||
                preview->get_header_value("X-Preview-Generation") != answer["generation"].dump())
                return false;
            png = preview->body;
            return true;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    return png;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> PNGSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return {word(16), word(20)};
}

const char* const kCommands[] = {
    R"({"set": "fDensity", "value": 4})", R"({"press": "DePr"})",
    R"({"choose": "DePr", "index": 3})",  R"({"press": "ShPo"})",
    R"({"choose": "ShPo", "index": 3})",  R"({"modifiers": ["Twist", "Noise"]})",
};

// The HTTP server lives in a library beside gasrender, looked for there only:
// without it serve stops at once with one line, before printing an address.
TEST(GasrenderServe, WithoutItsServerLibraryBesideItStopsWithOneLine) {
    const ScratchDirectory directory("serve-lone");
    WriteFile(directory + "/gasrender-serve.so", "a stranger's library\n");
    const RunResult run = RunLoneGasrender(directory, {"serve", "--port", "0"});
    EXPECT_EQ(run.fExit, 1);
    EXPECT_EQ(run.fErr.rfind("gasrender: serve: gasrender-serve.so not found beside gasrender", 0),
              0u)
        << run.fErr;
    EXPECT_EQ(std::count(run.fErr.begin(), run.fErr.end(), '\n'), 1) << run.fErr;
    EXPECT_EQ(run.fOut, "");
}

} // namespace

TEST(GasrenderServe, EditsThroughThePanelAsPanelDoesAndSavesWhatThePreviewShows) {
    const ScratchDirectory directory("serve-session");
    WriteFile(directory + "/scene.json", kScene);
    std::string script;
    for (const char* command : kCommands)
        script += std::string(command) + "\n";
    const RunResult panel = RunGasrender(
        directory, {"panel", "scene.json", "--object", "smog", "--save", "by-panel.json"}, script);
    ASSERT_EQ(panel.fExit, 0) << panel.fErr;
    std::vector<std::string> panelStates;
    std::istringstream lines(panel.fOut);
    for (std::string line; std::getline(lines, line);)
        panelStates.push_back(line);
    ASSERT_EQ(panelStates.size(), std::size(kCommands));

    ServeProcess server(directory,
                        {"scene.json", "--port", "0", "--save", "by-serve.json", "--threads", "2"});
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();

    auto scene = client->Get("/api/scene");
    ASSERT_TRUE(scene && scene->status == 200);
    const Json sceneAnswer = Json::parse(scene->body);
    EXPECT_EQ(
        sceneAnswer["objects"],
        Json::parse(R"([{"name": "smog", "class": "Smog"}, {"name": "puff", "class": "Clouds"}])"));
    EXPECT_EQ(sceneAnswer["image"], Json::parse(R"({"width": 48, "height": 28})"));
    const std::string before = FullPreview(*client);
    EXPECT_EQ(PNGSize(before), std::make_pair(48u, 28u));

    auto commandBeforeSelect = PostJson(*client, "/api/command", kCommands[0]);
    ASSERT_TRUE(commandBeforeSelect);
    EXPECT_EQ(commandBeforeSelect->status, 409);

    auto select = PostJson(*client, "/api/select", R"({"object": "smog"})");
    ASSERT_TRUE(select && select->status == 200) << (select ? select->body : "");
    const Json selected = Json::parse(select->body);
    EXPECT_EQ(selected["class"], "Smog");
    // The layout is the part tree: the common gas part holds the density-preset popup.
    const Json& control = selected["layout"]["children"][0];
    EXPECT_EQ(control["id"], "Ctrl");
    EXPECT_EQ(control["part"], "GasCommonPart");
    bool presetPopup = false;
    for (const Json& child : control["children"])
        presetPopup = presetPopup || (child["id"] == "DePr" && child["kind"] == "popup" &&
                                      child["codes"].size() == 6);
    EXPECT_TRUE(presetPopup);

    // Each answer is the line `gasrender panel` prints for the same command.
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        auto answer = PostJson(*client, "/api/command", kCommands[i]);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << kCommands[i] << ": " << answer->body;
        EXPECT_EQ(answer->body, panelStates[i]) << kCommands[i];
    }
    auto state = client->Get("/api/panel");
    ASSERT_TRUE(state && state->status == 200);
    EXPECT_EQ(state->body, panelStates.back());

    const std::string after = FullPreview(*client);
    EXPECT_EQ(PNGSize(after), std::make_pair(48u, 28u));
    EXPECT_NE(after, before);

    // The body cannot redirect the save: it goes to --save and nowhere else.
    auto save = PostJson(*client, "/api/save", R"({"path": "elsewhere.json"})");
    ASSERT_TRUE(save && save->status == 200) << (save ? save->body : "");
    EXPECT_EQ(Json::parse(save->body)["saved"], "by-serve.json");
    EXPECT_FALSE(FileExists(directory + "/elsewhere.json"));
    EXPECT_EQ(ReadFile(directory + "/scene.json"), kScene);
    // The same scene, but for the new Noise modifier's seed, which it draws from
    // the host's random numbers of the thread that made it.
    Json byServe = Json::parse(ReadFile(directory + "/by-serve.json"));
    Json byPanel = Json::parse(ReadFile(directory + "/by-panel.json"));
    for (Json* saved : {&byServe, &byPanel})
        (*saved)["objects"][0]["modifiers"][1]["params"].erase("fSeed");
    EXPECT_EQ(byServe, byPanel);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();

    const RunResult render =
        RunGasrender(directory, {"render", "by-serve.json", "-q", "-o", "saved.png"});
    ASSERT_EQ(render.fExit, 0) << render.fErr;
    EXPECT_EQ(ReadFile(directory + "/saved.png"), after);
}

TEST(GasrenderServe, AChangeInterruptsTheFullRenderInProgress) {
    const ScratchDirectory directory("serve-interrupt");
    // Many rays per pixel, one thread: the full-size render takes seconds.
    Json scene = Json::parse(kScene);
    scene["image"]["samples"] = 256;
    const auto serving = ServeScene(directory, scene.dump());
    ServeProcess& server = *serving;
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    ASSERT_EQ(PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 2})")->status, 200);
    // Wait for the full render of this change to be under way.
    Json progress;
    testsupport::WaitFor(
        [&] {
            progress = Json::parse(client->Get("/api/progress")->body);
            return progress["rendering"].is_object() && progress["rendering"]["level"] == "full" &&
                   progress["rendering"]["generation"] == progress["generation"];
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(progress["rendering"].is_object()) << progress.dump();
    ASSERT_LT(progress["rendering"]["percent"].get<double>(), 50.0) << progress.dump();
    const uint64_t interruptedBefore = progress["interrupted"].get<uint64_t>();

    ASSERT_EQ(PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 3})")->status, 200);
    // The quick preview of the new change comes before the old full render could
    // have ended: it was given up.
    testsupport::WaitFor(
        [&] {
            progress = Json::parse(client->Get("/api/progress")->body);
            return progress["shown"]["generation"] == progress["generation"];
        },
        std::chrono::seconds(10));
    EXPECT_EQ(progress["shown"]["generation"], progress["generation"]);
    EXPECT_EQ(progress["shown"]["level"], "quarter") << progress.dump();
    EXPECT_GT(progress["interrupted"].get<uint64_t>(), interruptedBefore);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
}

TEST(GasrenderServe, BadCommandsAnswer400WithPanelsMessageAndTheServerGoesOn) {
    const ScratchDirectory directory("serve-bad-commands");
    const auto serving = ServeScene(directory);
    ServeProcess& server = *serving;
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);

    const char* const bad[] = {
        R"({"set": "Nope", "value": 1})",     R"({"set": "fDensity", "value": "thick"})",
        R"({"choose": "DePr", "index": 99})", R"({"press": 3})",
        R"({"modifiers": ["Twirl"]})",        R"({"frobnicate": 1})",
        R"({"set": "fDensity", "value": )",   R"([1, 2])",
    };
    for (const char* command : bad) {
        SCOPED_TRACE(command);
        const RunResult panel = RunGasrender(directory, {"panel", "scene.json", "--object", "smog"},
                                             std::string(command) + "\n");
        ASSERT_EQ(panel.fExit, 2) << panel.fErr;
        // `panel` names the input line, the server the command.
        std::string message = panel.fErr.substr(std::string("gasrender: ").size());
        message.pop_back(); // the newline
        ASSERT_EQ(message.rfind("line 1", 0), 0u) << message;
        message.replace(0, 6, "command");
        auto answer = PostJson(*client, "/api/command", command);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(Json::parse(answer->body)["error"], message);
    }
    // A misspelt part gets the command line's suggestion, both ways.
    const char* const misspelt[][2] = {
        {R"({"set": "fDensty", "value": 1})", "fDensity"},
        {R"({"set": "fDensitySorce", "value": 1})", "fDensitySource"},
    };
    for (const auto& [command, meant] : misspelt) {
        SCOPED_TRACE(command);
        const RunResult panel = RunGasrender(directory, {"panel", "scene.json", "--object", "smog"},
                                             std::string(command) + "\n");
        const std::string hint = std::string("(did you mean `") + meant + "`?)";
        EXPECT_NE(panel.fErr.find(hint), std::string::npos) << panel.fErr;
        auto answer = PostJson(*client, "/api/command", command);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        const std::string error = Json::parse(answer->body)["error"];
        EXPECT_NE(error.find(hint), std::string::npos) << error;
    }
    auto good = PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 2})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200) << good->body;
    EXPECT_EQ(PostJson(*client, "/api/select", R"({"object": "nobody"})")->status, 400);
    EXPECT_EQ(server.Stop(SIGINT), 0) << server.Stderr();
}

TEST(GasrenderServe, RefusesRequestsFromOtherHostsOriginsAndOversizeBodies) {
    const ScratchDirectory directory("serve-refusals");
    const auto serving = ServeScene(directory);
    ServeProcess& server = *serving;
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    const std::string own = server.HostHeader();
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string fHost;
        std::string fOrigin; // empty: none sent
        int fStatus;
    };
    const Case cases[] = {
        {own, "", 200},
        {"localhost:" + port, "", 200},
        {own, "http://" + own, 200},
        {"evil.example:" + port, "", 403}, // a rebound name
        {"127.0.0.1:" + std::to_string(server.Port() + 1), "", 403},
        {own, "http://evil.example", 403}, // a page elsewhere
        {own, "null", 403},
        {own, "https://" + own, 403},
        {"", "", 403},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.fHost + " / " + entry.fOrigin);
        httplib::Headers headers = {{"Host", entry.fHost}};
        if (!entry.fOrigin.empty()) headers.emplace("Origin", entry.fOrigin);
        auto get = client->Get("/api/scene", headers);
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, entry.fStatus);
        auto post =
            client->Post("/api/select", headers, R"({"object": "smog"})", "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, entry.fStatus);
    }
    // A body larger than any command is refused before it reaches the panel.
    const std::string huge = R"({"set": "ShaN", "value": ")" + std::string(200000, 'x') + "\"}";
    auto oversize = PostJson(*client, "/api/command", huge);
    ASSERT_TRUE(oversize);
    EXPECT_EQ(oversize->status, 413);
    auto still = client->Get("/api/panel");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
}

TEST(GasrenderServe, ServesThePageBuiltIntoTheBinary) {
    const ScratchDirectory directory("serve-page");
    ServeProcess server(directory, {"--port", "0", "--threads", "1"});
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    struct Case {
        const char* fPath;
        const char* fType;
        const char* fContains;
    };
    const Case cases[] = {{"/", "text/html", "/app.js"},
                          {"/index.html", "text/html", "id=\"preview\""},
                          {"/app.js", "text/javascript", "/api/command"},
                          {"/style.css", "text/css", "#preview-box"}};
    for (const Case& entry : cases) {
        auto answer = client->Get(entry.fPath);
        ASSERT_TRUE(answer) << entry.fPath;
        EXPECT_EQ(answer->status, 200) << entry.fPath;
        EXPECT_EQ(answer->get_header_value("Content-Type").rfind(entry.fType, 0), 0u)
            << entry.fPath;
        EXPECT_NE(answer->body.find(entry.fContains), std::string::npos) << entry.fPath;
    }
    EXPECT_EQ(client->Get("/missing.js")->status, 404);
    // The built-in scene has no file of its own: save needs --save.
    auto save = PostJson(*client, "/api/save", "{}");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->status, 400);
    EXPECT_NE(save->body.find("--save"), std::string::npos);
    EXPECT_EQ(server.Stop(SIGINT), 0) << server.Stderr();
}

TEST(GasrenderServe, RefusesABadSceneOrAnAddressInUse) {
    const ScratchDirectory directory("serve-start");
    WriteFile(directory + "/broken.json",
              "{\"objects\": [{\"name\": \"a\", \"class\": \"Clod\"}]}");
    const RunResult broken = RunGasrender(directory, {"serve", "broken.json", "--port", "0"});
    EXPECT_EQ(broken.fExit, 2);
    EXPECT_NE(broken.fErr.find("objects[0].class"), std::string::npos) << broken.fErr;

    ServeProcess first(directory, {"--port", "0", "--threads", "1"});
    ASSERT_GT(first.Port(), 0);
    const RunResult second = RunGasrender(
        directory, {"serve", "--port", std::to_string(first.Port()), "--threads", "1"});
    EXPECT_EQ(second.fExit, 2);
    EXPECT_NE(second.fErr.find("cannot listen"), std::string::npos) << second.fErr;
    EXPECT_EQ(first.Stop(SIGTERM), 0);
}

namespace {

// One raw exchange on a fresh loopback connection: sends request (in pieces with
// pauses, when given several), then reads until the answer's body is complete or
// the connection ends, at most for seconds. The answer's status (0: none) and
// text, and the seconds it took from the last piece.
struct RawAnswer {
    int fStatus = 0;
    std::string fText;
    double fSeconds = 0.0;
};

int Connect(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

RawAnswer ReadAnswer(int socket, double seconds) {
    RawAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (;;) {
        const size_t head = answer.fText.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t length = answer.fText.find("Content-Length: ");
            if (length != std::string::npos && length < head &&
                answer.fText.size() >= head + 4 + std::stoul(answer.fText.substr(length + 16)))
                break;
        }
        pollfd entry{socket, POLLIN, 0};
        const int left = static_cast<int>(1000 * (seconds - elapsed()));
        if (left <= 0 || poll(&entry, 1, left) <= 0) break;
        char buffer[4096];
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.fText.append(buffer, size_t(n));
    }
    answer.fSeconds = elapsed();
    if (answer.fText.rfind("HTTP/1.1 ", 0) == 0) answer.fStatus = std::stoi(answer.fText.substr(9));
    return answer;
}

RawAnswer Exchange(int port, const std::string& request, double seconds = 10.0) {
    const int socket = Connect(port);
    if (socket < 0) return {};
    send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    RawAnswer answer = ReadAnswer(socket, seconds);
    close(socket);
    return answer;
}

std::string Headers(int count) {
    std::string headers;
    for (int i = 0; i < count; ++i)
        headers += "X-Filler-" + std::to_string(i) + ": y\r\n";
    return headers;
}

} // namespace

// A bodiless POST waited 5 s for a body and answered an empty 400; ten thousand
// header fields were all read and answered.
TEST(GasrenderServe, RequestsWithoutALengthOrWithTooManyHeadersAreRefusedAtOnce) {
    const ScratchDirectory directory("serve-refusals");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    const std::string host = "Host: " + server->HostHeader() + "\r\n";
    const struct {
        std::string fRequest;
        int fStatus;
        const char* fSays;
    } cases[] = {
        {"POST /api/save HTTP/1.1\r\n" + host + "\r\n", 411, "needs a Content-Length"},
        {"POST /api/command HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n", 411,
         "needs a Content-Length"},
        {"GET /api/scene HTTP/1.1\r\n" + host + Headers(10000) + "\r\n", 431,
         "more than 100 header fields"},
        {"GET /api/scene HTTP/1.1\r\n" + host + Headers(100) + "\r\n", 431,
         "more than 100 header fields"},
        // Exactly 100 fields: Host, 98 fillers and Connection.
        {"GET /api/scene HTTP/1.1\r\n" + host + Headers(98) + "Connection: close\r\n\r\n", 200,
         "\"objects\""},
        {"GET /api/scene HTTP/1.1\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\n", 431,
         "header is too large"},
    };
    for (const auto& c : cases) {
        const RawAnswer answer = Exchange(server->Port(), c.fRequest);
        EXPECT_EQ(answer.fStatus, c.fStatus) << answer.fText.substr(0, 200);
        EXPECT_NE(answer.fText.find(c.fSays), std::string::npos) << answer.fText.substr(0, 300);
        EXPECT_LT(answer.fSeconds, 2.0) << c.fStatus;
    }
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// Eight connections sending a header line every few seconds held every worker:
// ordinary requests timed out while they lasted. Now they are answered, and a
// head still unfinished after its deadline is answered 408 and closed.
TEST(GasrenderServe, SlowClientsNeitherStarveOthersNorHoldAConnectionForever) {
    const ScratchDirectory directory("serve-slow-clients");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    const std::string host = "Host: " + server->HostHeader() + "\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 12; ++i) {
        const int socket = Connect(server->Port());
        ASSERT_GE(socket, 0);
        const std::string start = "GET /api/scene HTTP/1.1\r\n" + host;
        send(socket, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back(socket);
    }
    const auto begin = std::chrono::steady_clock::now();
    auto client = server->Client();
    for (int second = 0; second < 12; ++second) {
        // Until shortly before the deadline: nothing sent stays unread at the close.
        if (second < 9)
            for (int socket : slow)
                send(socket, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        const auto asked = std::chrono::steady_clock::now();
        auto answer = client->Get("/api/scene");
        ASSERT_TRUE(answer) << "second " << second;
        EXPECT_EQ(answer->status, 200);
        // Before, such a request waited for the slow clients to give up (or timed out).
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(),
                  3.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    // Past the 10 s deadline every slow head has been answered 408 and closed.
    for (int socket : slow) {
        const RawAnswer answer = ReadAnswer(socket, 5.0);
        EXPECT_EQ(answer.fStatus, 408) << answer.fText.substr(0, 200);
        close(socket);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
              20.0);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// Two writes per answer without TCP_NODELAY waited for the delayed acknowledgement:
// 40 ms per answer on a kept-alive connection.
TEST(GasrenderServe, AnswersOnAKeptAliveConnectionComeWithoutDelay) {
    const ScratchDirectory directory("serve-keep-alive");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    const int socket = Connect(server->Port());
    ASSERT_GE(socket, 0);
    const std::string request =
        "GET /api/progress HTTP/1.1\r\nHost: " + server->HostHeader() + "\r\n\r\n";
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        const auto start = std::chrono::steady_clock::now();
        send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        const RawAnswer answer = ReadAnswer(socket, 5.0);
        ASSERT_EQ(answer.fStatus, 200) << "request " << i;
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    close(socket);
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[times.size() / 2], 0.02) << "median of 60 answers";
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// A save to a full disk answered 200 and left an empty scene file; non-UTF-8
// command text got 500 with the JSON library's message.
TEST(GasrenderServe, AFailedSaveAnswers500AndKeepsTheFileAndBadBytesAnswer400) {
    const ScratchDirectory directory("serve-full-disk");
    const FullDisk disk(directory, {"saved.json"});
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Refusal();
    WriteFile(directory + "/scene.json", kScene);
    ServeProcess server(
        directory, {"scene.json", "--port", "0", "--threads", "1", "--save", "full/saved.json"});
    ASSERT_GT(server.Port(), 0);
    auto client = server.Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    auto bad = PostJson(*client, "/api/command", "{\"set\": \"fDensity\", \"value\": \"\xff\"}");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(Json::parse(bad->body)["error"],
              "command: the command is not UTF-8 text (at byte 31)");
    ASSERT_EQ(PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 3})")->status, 200);
    auto save = PostJson(*client, "/api/save", "");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->status, 500);
    EXPECT_NE(save->body.find("No space left on device"), std::string::npos) << save->body;
    EXPECT_EQ(ReadFile(disk.Path() + "/saved.json"), "previous saved.json");
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// fSphereCount 2147483647 kept the sphere set-up running for half a minute without
// asking about a cancel, and the next command waited for it. The count is now refused
// with the loader's words (the module's own cancel is tested on the module), and the
// session goes on at once.
TEST(GasrenderServe, AHugeSphereCountIsRefusedAndDoesNotHoldTheNextCommand) {
    const ScratchDirectory directory("serve-huge-count");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    auto client = server->Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "puff"})")->status, 200);
    const auto start = std::chrono::steady_clock::now();
    auto huge =
        PostJson(*client, "/api/command", R"({"set": "fSphereCount", "value": 2147483647})");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 400) << huge->body;
    EXPECT_EQ(Json::parse(huge->body)["error"],
              "command: \"fSphereCount\": 2.14748e+09 is out of range (allowed: 0 … 10000)");
    auto next = PostJson(*client, "/api/command", R"({"set": "fSphereCount", "value": 3})");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << next->body;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// The fields no panel part shows (a gradient) are read and written as a scene
// writes them; the preview follows, and a bad value answers 400 with the
// loader's words.
TEST(GasrenderServe, ParamsWriteAGradientAsTheSceneWritesIt) {
    const ScratchDirectory directory("serve-params");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    auto client = server->Client();
    auto early = client->Get("/api/params");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 409);
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    const std::string before = FullPreview(*client);

    const Json gradient = Json::parse("[[0.0, 0.0, 0.0, 0.0, 0.0], [1.0, 1.0, 0.5, 0.0, 0.0]]");
    auto written = PostJson(*client, "/api/params", Json{{"fColorGradient", gradient}}.dump());
    ASSERT_TRUE(written);
    ASSERT_EQ(written->status, 200) << written->body;
    EXPECT_EQ(Json::parse(written->body)["params"]["fColorGradient"], gradient);
    EXPECT_TRUE(Json::parse(written->body)["state"].contains("parts"));
    auto read = client->Get("/api/params");
    ASSERT_TRUE(read && read->status == 200);
    EXPECT_EQ(Json::parse(read->body)["params"]["fColorGradient"], gradient);
    EXPECT_NE(FullPreview(*client), before);

    for (const char* bad :
         {R"({"fColorGradient": "red"})", R"({"fDensty": 1})", "[1]", R"({"fModifierList": []})"}) {
        SCOPED_TRACE(bad);
        auto answer = PostJson(*client, "/api/params", bad);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << answer->body;
    }
    auto misspelt = PostJson(*client, "/api/params", R"({"fDensty": 1})");
    EXPECT_NE(Json::parse(misspelt->body)["error"].get<std::string>().find("fDensity"),
              std::string::npos)
        << misspelt->body;
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// A saved scene differs from the one read only where it was edited: the other
// keys keep their order, spacing and numbers as written.
TEST(GasrenderServe, SaveWritesTheEditIntoTheTextAsWritten) {
    const ScratchDirectory directory("serve-save-text");
    WriteFile(directory + "/scene.json", kScene);
    ServeProcess server(directory,
                        {"scene.json", "--port", "0", "--threads", "1", "--save", "saved.json"});
    ASSERT_GT(server.Port(), 0);
    auto client = server.Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    auto written = PostJson(*client, "/api/params", R"({"fDensity": 2.5})");
    ASSERT_TRUE(written && written->status == 200) << (written ? written->body : "");
    auto save = PostJson(*client, "/api/save", "{}");
    ASSERT_TRUE(save && save->status == 200) << (save ? save->body : "");
    std::string expected = kScene;
    const std::string from = R"("fDensity": 1,)";
    expected.replace(expected.find(from), from.size(), R"("fDensity": 2.5,)");
    EXPECT_EQ(ReadFile(directory + "/saved.json"), expected);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The scene beyond one block ------------------------------------------------

namespace {

Json SceneAnswer(httplib::Client& client) {
    auto scene = client.Get("/api/scene");
    return scene && scene->status == 200 ? Json::parse(scene->body) : Json();
}

uint64_t Generation(httplib::Client& client) {
    auto progress = client.Get("/api/progress");
    return progress && progress->status == 200
               ? Json::parse(progress->body)["generation"].get<uint64_t>()
               : 0;
}

// A set edit of one key: {"set": [{"path": PATH, "value": VALUE}]}.
std::string SetEdit(const char* path, const char* value) {
    return Json{
        {"set", Json::array({{{"path", Json::parse(path)}, {"value", Json::parse(value)}}})}}
        .dump();
}

// A bad value in a scene edit is refused with the words `render` prints for the
// same value in a scene file, and the scene stays as it was (nothing renders anew).
TEST(GasrenderServeScene, BadEditsAreRefusedInTheRenderCommandsWordsAndChangeNothing) {
    const ScratchDirectory directory("serve-scene-bad");
    const auto server = ServeScene(directory);
    ASSERT_GT(server->Port(), 0);
    auto client = server->Client();
    FullPreview(*client);
    const Json sceneBefore = SceneAnswer(*client);
    const uint64_t generation = Generation(*client);

    struct BadValue {
        const char* fPath;    // as the page names the key
        const char* fPointer; // where the same value goes in a scene file
        const char* fValue;
    };
    const BadValue bad[] = {
        {R"(["camera", "fov"])", "/camera/fov", "200"},
        {R"(["camera", "up"])", "/camera/up", "[0, 1, 0]"},
        {R"(["camera", "position"])", "/camera/position", "[0, 0, 0]"},
        {R"(["image", "samples"])", "/image/samples", "0"},
        {R"(["image", "exposure"])", "/image/exposure", "30"},
        {R"(["lights", 0, "position"])", "/lights/0/position", "[1, 2, 3]"},
        {R"(["lights", 0, "color"])", "/lights/0/color", "\"red\""},
        {R"(["objects", "puff", "rotation"])", "/objects/1/rotation", "[0, \"x\", 0]"},
        {R"(["objects", "smog", "scale"])", "/objects/0/scale", "\"big\""},
    };
    std::vector<std::pair<std::string, Json>> cases; // request, scene file with the value
    for (const BadValue& value : bad) {
        Json file = Json::parse(kScene);
        file[Json::json_pointer(value.fPointer)] = Json::parse(value.fValue);
        cases.emplace_back(SetEdit(value.fPath, value.fValue), file);
    }
    // Objects added: a name taken, a look misspelt.
    for (const char* entry :
         {R"({"name": "smog", "class": "Clouds"})", R"({"name": "c", "look": "cumulu"})"}) {
        Json file = Json::parse(kScene);
        file["objects"].push_back(Json::parse(entry));
        cases.emplace_back(Json{{"add", Json::parse(entry)}}.dump(), file);
    }
    for (const auto& [edit, file] : cases) {
        SCOPED_TRACE(edit);
        WriteFile(directory + "/bad.json", file.dump(2));
        const RunResult render =
            RunGasrender(directory, {"render", "bad.json", "-q", "-o", "bad.png"});
        ASSERT_EQ(render.fExit, 2) << render.fErr;
        std::string message = render.fErr.substr(std::string("gasrender: ").size());
        message.pop_back(); // the newline
        auto answer = PostJson(*client, "/api/edit", edit);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        EXPECT_EQ(Json::parse(answer->body)["error"], message);
    }
    // Requests the page never sends: keys it does not edit, lights and objects not there.
    for (const char* edit :
         {R"({"set": []})", R"({"set": [{"path": ["camera", "lens"], "value": 1}]})",
          R"({"set": [{"path": ["lights", 3, "color"], "value": [1, 1, 1]}]})",
          R"({"set": [{"path": ["objects", "nobody", "position"], "value": [0, 0, 0]}]})",
          R"({"set": [{"path": ["meshes", 0, "file"], "value": "/etc/passwd"}]})",
          R"({"remove": "nobody"})", R"({"add": [1]})", R"({"frobnicate": 1})",
          R"({"add": {"name": "x", "class": "Clouds"}, "at": 9})", "[1, 2"}) {
        SCOPED_TRACE(edit);
        auto answer = PostJson(*client, "/api/edit", edit);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << answer->body;
        EXPECT_EQ(Json::parse(answer->body)["error"].get<std::string>().rfind("edit", 0), 0u)
            << answer->body;
    }
    EXPECT_EQ(SceneAnswer(*client), sceneBefore);
    EXPECT_EQ(Generation(*client), generation);
    // The scene kept is whole: its panel takes a command, and what it renders then
    // is what its saved file renders.
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    ASSERT_EQ(PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 2})")->status, 200);
    const std::string preview = FullPreview(*client);
    ASSERT_EQ(PostJson(*client, "/api/save", "")->status, 200);
    EXPECT_EQ(server->Stop(SIGTERM), 0) << server->Stderr();
    const RunResult render =
        RunGasrender(directory, {"render", "scene.json", "-q", "-o", "kept.png"});
    ASSERT_EQ(render.fExit, 0) << render.fErr;
    EXPECT_EQ(ReadFile(directory + "/kept.png"), preview);
}

// Edits of the camera, a light, the image settings and a placement load the scene
// anew; the open panel and its block edits carry over; Save writes exactly the
// keys edited (a key set back to null is gone again), and the saved scene renders
// to the full preview, byte for byte.
TEST(GasrenderServeScene, EditsKeepPanelEditsAndSaveOnlyTheEditedKeys) {
    const ScratchDirectory directory("serve-scene-edits");
    WriteFile(directory + "/scene.json", kScene);
    ServeProcess server(directory,
                        {"scene.json", "--port", "0", "--save", "saved.json", "--threads", "2"});
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    const std::string before = FullPreview(*client);
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    auto command = PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 3})");
    ASSERT_TRUE(command && command->status == 200);

    const Json edit = Json::parse(R"({"set": [
        {"path": ["camera", "position"], "value": [2, -20, 1]},
        {"path": ["lights", 0, "color"], "value": [1, 0.5, 0.25]},
        {"path": ["image", "exposure"], "value": 0.5},
        {"path": ["image", "samples"], "value": 2},
        {"path": ["objects", "puff", "rotation"], "value": [0, 0, 30]}]})");
    auto answer = PostJson(*client, "/api/edit", edit.dump());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const Json edited = Json::parse(answer->body);
    EXPECT_EQ(edited["selected"], "smog");
    EXPECT_EQ(edited["scene"]["sampling"], Json::parse(R"({"samples": 2, "exposure": 0.5})"));
    EXPECT_EQ(edited["scene"]["camera"]["position"], Json::parse("[2, -20, 1]"));
    EXPECT_EQ(edited["scene"]["placements"]["puff"]["rotation"], Json::parse("[0, 0, 30]"));
    EXPECT_EQ(SceneAnswer(*client), edited["scene"]);
    // The panel is the smog's still, with the density it was given.
    auto panel = client->Get("/api/panel");
    ASSERT_TRUE(panel && panel->status == 200);
    EXPECT_EQ(panel->body, command->body);
    auto params = client->Get("/api/params");
    ASSERT_TRUE(params && params->status == 200);
    EXPECT_EQ(Json::parse(params->body)["params"]["fDensity"], 3.0);
    // Set back to nothing: the scene's own default again, and not saved.
    auto unset = PostJson(*client, "/api/edit", SetEdit(R"(["image", "samples"])", "null"));
    ASSERT_TRUE(unset && unset->status == 200) << (unset ? unset->body : "");
    EXPECT_EQ(Json::parse(unset->body)["scene"]["sampling"]["samples"], 1);

    const std::string after = FullPreview(*client);
    EXPECT_NE(after, before);
    ASSERT_EQ(PostJson(*client, "/api/save", "")->status, 200);
    Json expected = Json::parse(kScene);
    expected["camera"]["position"] = Json::parse("[2, -20, 1]");
    expected["lights"][0]["color"] = Json::parse("[1, 0.5, 0.25]");
    expected["image"]["exposure"] = 0.5;
    expected["objects"][1]["rotation"] = Json::parse("[0, 0, 30]");
    expected["objects"][0]["params"]["fDensity"] = 3.0;
    EXPECT_EQ(Json::parse(ReadFile(directory + "/saved.json")), expected);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();

    const RunResult render =
        RunGasrender(directory, {"render", "saved.json", "-q", "-o", "saved.png"});
    ASSERT_EQ(render.fExit, 0) << render.fErr;
    EXPECT_EQ(ReadFile(directory + "/saved.png"), after);
}

// Edits of the camera and the image alone keep the objects as they are (a camera
// drag sends many); each view, perspective or orthographic, is the one the saved
// scene renders, byte for byte.
TEST(GasrenderServeScene, CameraAndImageEditsRenderAsTheSavedSceneDoes) {
    const ScratchDirectory directory("serve-scene-view");
    WriteFile(directory + "/scene.json", kScene);
    ServeProcess server(directory,
                        {"scene.json", "--port", "0", "--save", "saved.json", "--threads", "2"});
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "smog"})")->status, 200);
    ASSERT_EQ(PostJson(*client, "/api/command", R"({"set": "fDensity", "value": 3})")->status, 200);
    const char* const views[] = {
        R"({"set": [{"path": ["camera", "position"], "value": [6, -18, 4]},
                    {"path": ["camera", "fov"], "value": 41.5},
                    {"path": ["image", "samples"], "value": 3}]})",
        R"({"set": [{"path": ["camera", "type"], "value": "orthographic"},
                    {"path": ["camera", "fov"], "value": null},
                    {"path": ["camera", "height"], "value": 12.5},
                    {"path": ["image", "exposure"], "value": -0.75}]})",
    };
    std::string previous;
    for (const char* view : views) {
        SCOPED_TRACE(view);
        auto answer = PostJson(*client, "/api/edit", view);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(Json::parse(answer->body)["selected"], "smog");
        const std::string preview = FullPreview(*client);
        EXPECT_NE(preview, previous);
        previous = preview;
        ASSERT_EQ(PostJson(*client, "/api/save", "")->status, 200);
        const RunResult render =
            RunGasrender(directory, {"render", "saved.json", "-q", "-o", "saved.png"});
        ASSERT_EQ(render.fExit, 0) << render.fErr;
        EXPECT_EQ(ReadFile(directory + "/saved.png"), preview);
    }
    EXPECT_EQ(Json::parse(ReadFile(directory + "/saved.json"))["objects"][0]["params"]["fDensity"],
              3.0);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
}

// An object added from a look can be edited, removed (the answer holds its entry
// with the edits, and its index) and added back there, as an undo does.
TEST(GasrenderServeScene, ObjectsFromLooksAreRemovedAndAddedBackWhereTheyWere) {
    const ScratchDirectory directory("serve-scene-looks");
    WriteFile(directory + "/scene.json", kScene);
    ServeProcess server(directory,
                        {"scene.json", "--port", "0", "--save", "saved.json", "--threads", "1"});
    ASSERT_GT(server.Port(), 0) << server.Stderr();
    auto client = server.Client();
    const Json looks = SceneAnswer(*client)["looks"];
    ASSERT_FALSE(looks.empty());
    EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [](const Json& look) {
        return look["name"] == "cumulus" && look["class"] == "Clouds";
    }));

    auto added = PostJson(*client, "/api/edit",
                          R"({"add": {"name": "c", "look": "cumulus", "position": [0, 0, 2]}})");
    ASSERT_TRUE(added && added->status == 200) << (added ? added->body : "");
    EXPECT_EQ(Json::parse(added->body)["scene"]["objects"][2],
              Json::parse(R"({"name": "c", "class": "Clouds"})"));
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "c"})")->status, 200);
    const Json gradient = Json::parse("[[0.0, 0.2, 0.4, 0.8, 0.0], [1.0, 1.0, 1.0, 1.0, 0.0]]");
    ASSERT_EQ(PostJson(*client, "/api/params", Json{{"fColorGradient", gradient}}.dump())->status,
              200);

    auto removed = PostJson(*client, "/api/edit", R"({"remove": "c"})");
    ASSERT_TRUE(removed && removed->status == 200) << (removed ? removed->body : "");
    const Json gone = Json::parse(removed->body);
    EXPECT_EQ(gone["selected"], nullptr);
    EXPECT_EQ(gone["scene"]["objects"].size(), 2u);
    EXPECT_EQ(gone["removed"]["at"], 2);
    const Json entry = gone["removed"]["entry"];
    EXPECT_EQ(entry["look"], "cumulus");
    EXPECT_EQ(entry["params"]["fColorGradient"], gradient);
    EXPECT_EQ(client->Get("/api/panel")->status, 409);

    // The first object out and back, then the look's object back where it was.
    auto first = PostJson(*client, "/api/edit", R"({"remove": "smog"})");
    ASSERT_TRUE(first && first->status == 200);
    EXPECT_EQ(Json::parse(first->body)["removed"]["at"], 0);
    const Json smog = Json::parse(first->body)["removed"]["entry"];
    ASSERT_EQ(PostJson(*client, "/api/edit", Json{{"add", smog}, {"at", 0}}.dump())->status, 200);
    ASSERT_EQ(PostJson(*client, "/api/edit", Json{{"add", entry}, {"at", 2}}.dump())->status, 200);
    ASSERT_EQ(PostJson(*client, "/api/select", R"({"object": "c"})")->status, 200);
    EXPECT_EQ(Json::parse(client->Get("/api/params")->body)["params"]["fColorGradient"], gradient);

    ASSERT_EQ(PostJson(*client, "/api/save", "")->status, 200);
    Json expected = Json::parse(kScene);
    expected["objects"].push_back(entry);
    EXPECT_EQ(Json::parse(ReadFile(directory + "/saved.json")), expected);
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
}

// A click in the preview names the object whose box the camera ray through that
// pixel enters first; a pixel whose ray meets no box names none.
TEST(GasrenderServeScene, PickNamesTheNearestObjectUnderAPixel) {
    const ScratchDirectory directory("serve-scene-pick");
    const auto server = ServeScene(directory, R"({
      "image": {"width": 64, "height": 32},
      "camera": {"position": [0, -30, 0], "target": [0, 0, 0], "fov": 30},
      "objects": [
        {"name": "far", "class": "Clouds", "position": [0, 10, 0], "params": {"fSize": 2}},
        {"name": "near", "class": "Clouds", "position": [0, -10, 0], "params": {"fSize": 2}},
        {"name": "right", "class": "Smog", "position": [9, 0, 0], "params": {"fSize": 1}}
      ]})");
    ASSERT_GT(server->Port(), 0);
    auto client = server->Client();
    struct Pick {
        double fX, fY;
        Json fObject;
    };
    const Pick picks[] = {
        {32.0, 16.0, "near"}, {32.5, 15.0, "near"}, {51.0, 16.0, "right"}, {2.0, 2.0, nullptr}};
    for (const Pick& pick : picks) {
        SCOPED_TRACE(std::to_string(pick.fX) + ", " + std::to_string(pick.fY));
        auto answer = PostJson(*client, "/api/pick", Json{{"x", pick.fX}, {"y", pick.fY}}.dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(Json::parse(answer->body)["object"], pick.fObject);
    }
    // With the near object gone, the far one is under the centre.
    ASSERT_EQ(PostJson(*client, "/api/edit", R"({"remove": "near"})")->status, 200);
    EXPECT_EQ(Json::parse(PostJson(*client, "/api/pick", R"({"x": 32, "y": 16})")->body)["object"],
              "far");
    for (const char* bad :
         {R"({"x": 65, "y": 1})", R"({"x": -1, "y": 1})", R"({"x": "1"})", "[]"}) {
        SCOPED_TRACE(bad);
        auto answer = PostJson(*client, "/api/pick", bad);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << answer->body;
    }
    EXPECT_EQ(server->Stop(SIGTERM), 0);
}

} // namespace
