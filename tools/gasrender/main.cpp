// gasrender: loads the Gas and RimRatio modules as the host application does and
// renders, traces and describes gas scenes with them.
//
// Exit codes: 0 success; 2 bad input (command line, scene, class, parameter,
// object name, input line); 1 a failure while loading the modules, preparing or
// rendering. stdout carries only results; progress and messages go to stderr.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Bake.h"
#include "Exit.h"
#include "DefaultScene.h"
#include "ImageWriter.h"
#include "Mpi.h"
#include "PanelCommand.h"
#include "Plugins.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "Sequence.h"
#include "ServeCommand.h"
#include "Trace.h"
#include "frame/QXException.h"
#include "refhost/ParamTables.h"
#include "refhost/RefAnimation.h"
#include "refhost/RefHost.h"
#include "refhost/RefSceneLoader.h"
#include "refhost/RefSpelling.h"

namespace {


// The largest image rendered: 2^26 pixels, 1 GiB of float RGBA.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

#ifdef GASRENDER_HAVE_OPENVDB
const char* const kVersion =
    "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM; bake: OpenVDB)";
#else
const char* const kVersion = "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM)";
#endif


// The modules, or a report of why the Gas module is missing.
bool RequireGas(LoadedPlugins& plugins) {
    if (plugins.fGas.IsLoaded()) return true;
    std::string problems;
    for (const std::string& problem : plugins.fProblems)
        problems += (problems.empty() ? "" : "; ") + problem;
    Report(kExitFailure, "cannot load the Gas module (" + problems + ")");
    return false;
}

// JSON as a scene file would hold it: objects indented, arrays of plain values on
// one line, arrays of arrays one element per line.
void Print(const nlohmann::ordered_json& value, int indent, std::string& out) {
    const std::string pad(size_t(indent), ' ');
    const std::string inner(size_t(indent) + 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
            out += inner + nlohmann::ordered_json(it.key()).dump() + ": ";
            Print(it.value(), indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (value.is_array()) {
        bool flat = true;
        for (const auto& element : value)
            flat = flat && !element.is_structured();
        if (flat) {
            out += "[";
            for (size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + value[i].dump();
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            out += inner;
            Print(value[i], indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

struct RenderOptions {
    std::string fScene;
    std::string fOutput = "render.png";
    std::string fFormat; // png, exr or pfm: overrides the output's extension (needed for "-")
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fThreads = 0;
    int32_t fSamples = 0;   // 0: the scene's image.samples
    double fExposure = 0.0; // added to the scene's image.exposure
    bool fQuiet = false;
    std::string fFrames; // "A-B" or "N"; empty: a still, or the scene's frames for a '#' pattern
    bool fMpi = false;   // one render over the ranks of an MPI job (see Mpi.h)
};

bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The directory an output file goes into: it must exist and be writable before
// minutes of rendering are spent on an image that cannot be saved.
bool CheckOutputDirectory(const std::string& output, std::string& problem) {
    const size_t slash = output.find_last_of('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
    if (IsDirectory(output)) {
        problem = output + " is a directory; give a file name";
        return false;
    }
    if (!IsDirectory(directory)) {
        problem = "the directory " + directory + " does not exist";
        return false;
    }
    if (access(directory.c_str(), W_OK) != 0) {
        problem = "the directory " + directory + " is not writable";
        return false;
    }
    return true;
}

std::string SizeText(uintmax_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// Writes the image to stdout: encoded into a private temporary file first, since
// the encoders write files, then copied.
uintmax_t WriteImageToStdout(const std::string& extension, int32_t width, int32_t height,
                             const std::vector<float>& pixels, const ImageEncoding& encoding) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gasrender-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    const std::string path = pattern + "/image." + extension;
    uintmax_t size = 0;
    try {
        WriteImage(path, width, height, pixels, encoding, &ProgressBar::InterruptRequested);
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        const std::string data = bytes.str();
        size = data.size();
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout))
            throw std::runtime_error("cannot write the image to stdout");
    } catch (...) {
        std::remove(path.c_str());
        rmdir(pattern.c_str());
        throw;
    }
    std::remove(path.c_str());
    rmdir(pattern.c_str());
    return size;
}

// mpi: this process is one rank of an MPI job (null: a plain render).
int RunRender(const RenderOptions& options, MpiJob* mpi = nullptr) {
    const bool toStdout = options.fOutput == "-";
    const std::string& output = options.fOutput;
    if (output.empty()) return Report(kExitBadInput, "--output: the path is empty; name an image");
    ImageFormat format;
    if (!options.fFormat.empty()) {
        if (!ImageFormatFor("image." + options.fFormat, format))
            return Report(kExitBadInput,
                          "--format: unknown image format " + options.fFormat + " (png, exr, pfm)");
        ImageFormat named;
        if (!toStdout && (!ImageFormatFor(output, named) || named != format))
            return Report(kExitBadInput, "--format " + options.fFormat +
                                             " does not match the output " + output);
    } else if (toStdout) {
        return Report(kExitBadInput,
                      "--output -: give the image format with --format (png, exr, pfm)");
    } else if (!ImageFormatFor(output, format)) {
        return Report(kExitBadInput,
                      "--output: unknown image format of " + output + " (.png, .exr, .pfm)");
    }
    const std::string extension = format == ImageFormat::kPNG   ? "png"
                                  : format == ImageFormat::kEXR ? "exr"
                                                                : "pfm";
    std::string problem;
    if (!toStdout && !CheckOutputDirectory(output, problem))
        return Report(kExitBadInput, "--output: " + problem);
    if (options.fScene != "" && options.fScene != "-" && IsDirectory(options.fScene))
        return Report(kExitBadInput, options.fScene + ": is a directory, not a scene file");
    const bool sequence = !options.fFrames.empty() || HasFramePattern(output);
    if (sequence && toStdout)
        return Report(kExitBadInput, "--output -: a sequence of frames cannot go to stdout");
    FrameRange frames;
    try {
        if (!options.fFrames.empty()) frames = ParseFrameRange(options.fFrames);
    } catch (const SequenceInputError& error) {
        return Report(kExitBadInput, error.what());
    }
    // Checked before the scene loads, so that its warnings never precede the error.
    if (frames.fLast > frames.fFirst && !HasFramePattern(output))
        return Report(kExitBadInput, "--output: several frames need a run of '#' for the frame "
                                     "number in " + output + " (as in frame_####.png)");
    if (int64_t(options.fWidth) * options.fHeight > kMaxImagePixels)
        return Report(kExitBadInput, "image " + std::to_string(options.fWidth) + "x" +
                                         std::to_string(options.fHeight) + ": more than " +
                                         std::to_string(kMaxImagePixels) +
                                         " pixels (8192x8192, a 1 GiB float buffer)");
    RefHost host;
    // The modules read the processors they may use when they are loaded: --threads
    // bounds their own threads (the light grid) as well as the render's.
    if (options.fThreads > 0) host.SetProcessorCount(options.fThreads);
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!RequireGas(plugins)) return kExitFailure;
    ProgressBar::InstallInterruptHandler();
    ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
    host.SetInterrupter(&progress);
    int code = kExitOK;
    const auto start = std::chrono::steady_clock::now();
    try {
        std::unique_ptr<RefLoadedScene> scene;
        if (mpi) {
            scene = mpi->LoadScene(options.fScene, host, plugins.Get(), kDefaultScene);
        } else if (options.fScene.empty()) {
            scene = RefLoadScene(RefParseJson(kDefaultScene, "default scene"), host, plugins.Get());
        } else if (options.fScene == "-") {
            std::ostringstream text;
            text << std::cin.rdbuf();
            scene = RefLoadScene(RefParseJson(text.str(), "stdin"), host, plugins.Get());
        } else {
            scene = RefLoadSceneFile(options.fScene, host, plugins.Get());
        }
        RenderSettings settings;
        settings.fWidth = options.fWidth > 0 ? options.fWidth : scene->fWidth;
        settings.fHeight = options.fHeight > 0 ? options.fHeight : scene->fHeight;
        // One side given: the other follows the scene's aspect ratio.
        if (options.fWidth > 0 && options.fHeight <= 0 && scene->fWidth > 0)
            settings.fHeight = std::max<int32_t>(
                1, static_cast<int32_t>(std::lround(double(options.fWidth) * scene->fHeight /
                                                    scene->fWidth)));
        if (options.fHeight > 0 && options.fWidth <= 0 && scene->fHeight > 0)
            settings.fWidth = std::max<int32_t>(
                1, static_cast<int32_t>(std::lround(double(options.fHeight) * scene->fWidth /
                                                    scene->fHeight)));
        settings.fThreads =
            options.fThreads > 0
                ? options.fThreads
                : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        if (mpi && options.fThreads <= 0) settings.fThreads = mpi->DefaultThreads();
        settings.fSamples = options.fSamples > 0 ? options.fSamples : scene->fSamples;
        ImageEncoding encoding;
        encoding.fExposure = static_cast<float>(scene->fExposure + options.fExposure);
        // The image buffer is allocated whole: a size that would not fit is refused
        // as bad input before any preparation or rendering.
        if (int64_t(settings.fWidth) * settings.fHeight > kMaxImagePixels)
            throw RefSceneError("image " + std::to_string(settings.fWidth) + "x" +
                                std::to_string(settings.fHeight) + ": more than " +
                                std::to_string(kMaxImagePixels) +
                                " pixels (8192x8192, a 1 GiB float buffer)");
        if (sequence) {
            if (options.fFrames.empty() && scene->fAnimation)
                frames = FrameRange{scene->fAnimation->fFirstFrame, scene->fAnimation->fLastFrame};
            if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
                throw SequenceInputError("--output: several frames need a run of '#' for the "
                                         "frame number in " + options.fOutput +
                                         " (as in frame_####.png)");
            if (mpi)
                mpi->RenderFrames(*scene, settings, frames, options.fOutput, encoding, &progress,
                                  &ProgressBar::InterruptRequested);
            else
                RenderSequence(*scene, settings, frames, options.fOutput, encoding, &progress,
                               &ProgressBar::InterruptRequested);
            if (!options.fQuiet) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(stderr, "gasrender: wrote frames %d-%d as %s (%dx%d) in %.2f s\n",
                             frames.fFirst, frames.fLast, output.c_str(), settings.fWidth,
                             settings.fHeight, seconds);
            }
        } else {
            PrepareObjects(*scene);
            const std::vector<float> pixels = mpi ? mpi->RenderStill(*scene, settings, &progress)
                                                  : RenderImage(*scene, settings, &progress);
            uintmax_t size = 0;
            if (mpi && !mpi->IsRoot()) {
                // The other ranks' bands are in rank 0's image, which it writes.
            } else if (toStdout) {
                size = WriteImageToStdout(extension, settings.fWidth, settings.fHeight, pixels,
                                          encoding);
            } else {
                WriteImage(output, settings.fWidth, settings.fHeight, pixels, encoding,
                           &ProgressBar::InterruptRequested);
                struct stat status;
                if (stat(output.c_str(), &status) == 0) size = uintmax_t(status.st_size);
            }
            if (!options.fQuiet) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(stderr, "gasrender: wrote %s (%dx%d, %s) in %.2f s\n",
                             toStdout ? "the image to stdout" : output.c_str(), settings.fWidth,
                             settings.fHeight, SizeText(size).c_str(), seconds);
            }
        }
    } catch (const SequenceInputError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const RefSceneError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const RefHostError& error) {
        code = Report(kExitFailure, error.what());
    } catch (const TQXException& error) {
        code = Report(kExitFailure, ModuleFailureText(error.fErrorCode));
    } catch (const std::exception& error) {
        code = Report(kExitFailure, error.what());
    }
    host.SetInterrupter(nullptr);
    return code;
}

int RunTrace(const std::string& scenePath, const std::string& objectName, bool shadow) {
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!RequireGas(plugins)) return kExitFailure;
    try {
        std::unique_ptr<RefLoadedScene> scene = RefLoadSceneFile(scenePath, host, plugins.Get());
        const RefSceneObject* object = scene->FindObject(objectName);
        if (!object)
            return Report(kExitBadInput,
                          "--object: no object \"" + objectName + "\" in " + scenePath);
        TraceLines(*object, shadow, std::cin, stdout);
        std::fflush(stdout);
    } catch (const RefSceneError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const TraceInputError& error) {
        std::fflush(stdout);
        return Report(kExitBadInput, error.what());
    } catch (const TQXException& error) {
        return Report(kExitFailure, ModuleFailureText(error.fErrorCode));
    } catch (const std::exception& error) {
        std::fflush(stdout);
        return Report(kExitFailure, error.what());
    }
    return kExitOK;
}

int RunInfo(bool json) {
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    for (const std::string& problem : plugins.fProblems)
        std::fprintf(stderr, "gasrender: %s\n", problem.c_str());
    bool any = false;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (RefModule* module : {&plugins.fGas, &plugins.fRimRatio}) {
        if (!module->IsLoaded()) continue;
        any = true;
        const bool gas = module == &plugins.fGas;
        nlohmann::ordered_json entry = {{"module", gas ? "Gas" : "RimRatio"},
                                        {"path", module->GetPath()},
                                        {"classes", nlohmann::ordered_json::array()}};
        if (!json) std::printf("%s %s\n", gas ? "Gas" : "RimRatio", module->GetPath().c_str());
        for (const RefClassInfo& info : RefParamTables()) {
            if (std::string(info.fModule) != (gas ? "Gas" : "RimRatio")) continue;
            try {
                const RefComponent component = RefCreateComponent(info, plugins.Get());
                const int size = component.fExchanger->GetParamsBufferSize();
                entry["classes"].push_back({{"name", info.fName},
                                            {"kind", RefClassKindName(info.fKind)},
                                            {"classID", RefGUIDText(info.fClassID)},
                                            {"blockSize", size}});
                if (!json)
                    std::printf("  %-12s %s %4d\n", info.fName,
                                RefGUIDText(info.fClassID).c_str(), size);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "gasrender: %s\n", error.what());
            }
        }
        modules.push_back(entry);
    }
    if (json) {
        std::string text;
        Print(nlohmann::ordered_json{{"version", GASRENDER_VERSION}, {"modules", modules}}, 0,
              text);
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
    return any ? kExitOK : Report(kExitFailure, "no module found");
}

// One field per paragraph: name, value form, default, unit, allowed values, cost
// and meaning, from the host's parameter table.
std::string DescribeClass(const RefClassInfo& info, const nlohmann::ordered_json& defaults) {
    std::string text = std::string(info.fName) + " (" + RefClassKindName(info.fKind) + ", " +
                       info.fModule + " module)\n";
    for (const RefParamField& field : info.fFields) {
        if (field.fType == RefParamType::kModifierList) continue;
        std::string line = "\n" + std::string(field.fName) + ": " + field.fMeaning + "\n";
        line += "    value: " + RefParamTypeText(field);
        if (defaults.contains(field.fName)) {
            std::string value;
            Print(defaults[field.fName], 4, value);
            if (value.size() <= 60 && value.find('\n') == std::string::npos)
                line += ", default " + value;
        }
        line += "\n";
        if (*field.fUnit) line += "    unit: " + std::string(field.fUnit) + "\n";
        if (field.HasRange()) line += "    allowed: " + field.RangeText() + "\n";
        if (!field.fCodes.empty()) line += "    codes: " + field.CodesText() + "\n";
        if (field.fCostlyAbove < 1e300)
            line += "    costly: above " + CLI::detail::to_string(field.fCostlyAbove) +
                    " the render gets slower in proportion to the " + field.fCostNote + "\n";
        text += line;
    }
    return text;
}

int RunParams(const std::string& className, bool doc, bool markdown) {
    if (markdown) {
        std::printf("# Parameters of every class\n\n"
                    "Generated by `gasrender params --markdown > docs/parameters.md`; edit the "
                    "host's parameter tables (refhost/ParamTables.cpp) instead of this file. "
                    "Codes may be written as the code or by the name in brackets.\n\n%s",
                    RefDescribeParamTables().c_str());
        std::fflush(stdout);
        return kExitOK;
    }
    if (className.empty()) return Report(kExitBadInput, "params: a class name is required");
    const RefClassInfo* info = RefFindClass(className);
    if (!info) {
        std::vector<std::string> names;
        std::string known;
        for (const RefClassInfo& candidate : RefParamTables()) {
            known += (known.empty() ? "" : ", ") + std::string(candidate.fName);
            names.push_back(candidate.fName);
        }
        return Report(kExitBadInput, "unknown class \"" + className + "\"" +
                                         RefDidYouMean(className, names) + " (" + known + ")");
    }
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    try {
        const RefComponent component = RefCreateComponent(*info, plugins.Get());
        const nlohmann::ordered_json defaults = RefReadParams(*info, component.GetBlock());
        std::string text;
        if (doc)
            text = DescribeClass(*info, defaults);
        else
            Print(defaults, 0, text);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    } catch (const std::exception& error) {
        return Report(kExitFailure, error.what());
    }
    return kExitOK;
}

// The JSON Schema of a scene for editors' completion and validation: the layout
// loosely, every class's params exactly (names, types, ranges, codes, meanings).
nlohmann::ordered_json FieldSchema(const RefParamField& field) {
    using J = nlohmann::ordered_json;
    std::string description = field.fMeaning;
    if (*field.fUnit) description += " (" + std::string(field.fUnit) + ")";
    J schema;
    const J number = {{"type", "number"}};
    switch (field.fType) {
    case RefParamType::kFloat:
        schema = number;
        if (field.fMin > -1e300)
            schema[field.fMinExclusive ? "exclusiveMinimum" : "minimum"] = field.fMin;
        if (field.fMax < 1e300) schema["maximum"] = field.fMax;
        break;
    case RefParamType::kInt32:
    case RefParamType::kFourCC: {
        J names = J::array();
        for (const RefParamCode& code : field.fCodes)
            names.push_back(code.fName);
        J forms = J::array();
        if (field.fType == RefParamType::kInt32) {
            J integer = {{"type", "integer"}, {"minimum", INT32_MIN}, {"maximum", INT32_MAX}};
            if (field.fMin > -1e300) integer["minimum"] = field.fMin;
            forms.push_back(integer);
        } else if (field.fCodes.empty() || field.fOtherCodesAllowed) {
            forms.push_back({{"type", "string"}, {"minLength", 4}, {"maxLength", 4}});
            forms.push_back({{"type", "integer"}});
        } else {
            J codes = J::array();
            for (const RefParamCode& code : field.fCodes) {
                const std::string text = RefCodeText(field, code.fValue);
                codes.push_back(text.substr(1, text.size() - 2));
            }
            forms.push_back({{"enum", codes}});
        }
        if (!names.empty()) forms.push_back({{"enum", names}});
        schema = forms.size() == 1 ? forms[0] : J{{"anyOf", forms}};
        break;
    }
    case RefParamType::kFlag:
        schema = {{"type", "boolean"}};
        break;
    case RefParamType::kFloatArray:
        schema = {{"type", "array"},
                  {"items", number},
                  {"minItems", field.fCount},
                  {"maxItems", field.fCount}};
        break;
    case RefParamType::kGradient:
        schema = {{"type", "array"},
                  {"items", {{"type", "array"}, {"items", number}, {"minItems", 5}, {"maxItems", 5}}}};
        break;
    case RefParamType::kRampOffFactors:
        schema = {{"type", "array"},
                  {"items", {{"type", "array"}, {"items", number}, {"minItems", 2}, {"maxItems", 2}}},
                  {"minItems", 16},
                  {"maxItems", 16}};
        break;
    case RefParamType::kString:
        schema = {{"type", "string"}};
        break;
    case RefParamType::kModifierList:
        break;
    }
    schema["description"] = description;
    return schema;
}

// An object with a "class" of the given kind whose "params" follow that class's table.
nlohmann::ordered_json ClassedSchema(RefClassKind kind, nlohmann::ordered_json properties) {
    using J = nlohmann::ordered_json;
    J classes = J::array();
    J cases = J::array();
    for (const RefClassInfo& info : RefParamTables()) {
        if (info.fKind != kind) continue;
        classes.push_back(info.fName);
        J params = {{"type", "object"}, {"additionalProperties", false}};
        J fields = J::object();
        for (const RefParamField& field : info.fFields)
            if (field.fType != RefParamType::kModifierList) fields[field.fName] = FieldSchema(field);
        params["properties"] = fields;
        cases.push_back({{"if", {{"properties", {{"class", {{"const", info.fName}}}}}}},
                         {"then", {{"properties", {{"params", params}}}}}});
    }
    properties["class"] = {{"enum", classes}};
    properties["params"] = {{"type", "object"}};
    return {{"type", "object"},
            {"required", J::array({"class"})},
            {"properties", properties},
            {"additionalProperties", false},
            {"allOf", cases}};
}

int RunSchema() {
    using J = nlohmann::ordered_json;
    const J vector3 = {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3},
                       {"maxItems", 3}};
    J objectProperties = {
        {"name", {{"type", "string"}}},
        {"position", vector3},
        {"rotation", vector3},
        {"scale", {{"anyOf", J::array({{{"type", "number"}}, vector3})}}},
        {"densityPreset", {{"type", "string"}}},
        {"colorPreset", {{"type", "string"}}},
        {"colorScheme", {{"type", "string"}}},
        {"modifiers",
         {{"type", "array"},
          {"items", ClassedSchema(RefClassKind::kModifier, J::object())}}}};
    J object = ClassedSchema(RefClassKind::kPrimitive, objectProperties);
    object["required"] = J::array({"name", "class"});
    const J schema = {
        {"$schema", "https://json-schema.org/draft/2020-12/schema"},
        {"title", "gasrender scene"},
        {"description", "Generated by `gasrender schema`; the parameters come from the host's "
                        "parameter tables (see docs/parameters.md)."},
        {"type", "object"},
        {"additionalProperties", false},
        {"properties",
         {{"image", {{"type", "object"}}},
          {"camera", {{"type", "object"}}},
          {"unitScale", {{"type", "number"}}},
          {"lights", {{"type", "array"}, {"items", {{"type", "object"}}}}},
          {"shaders", {{"type", "array"}, {"items", {{"type", "object"}}}}},
          {"meshes", {{"type", "array"}, {"items", {{"type", "object"}}}}},
          {"objects", {{"type", "array"}, {"items", object}}}}}};
    std::printf("%s\n", schema.dump(2).c_str());
    std::fflush(stdout);
    return kExitOK;
}

// A whole number within bounds; a word that is not a number is named as such
// rather than as "out of range".
CLI::Validator Whole(long low, long high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE)
                return "not a number: " + text + " (expected a whole number)";
            if (value < low || value > high)
                return text + " is out of range (" + std::to_string(low) + " to " +
                       std::to_string(high) + ")";
            return "";
        },
        "INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]");
}

CLI::Validator Real(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value))
                return "not a number: " + text;
            if (value < low || value > high)
                return text + " is out of range (" + CLI::detail::to_string(low) + " to " +
                       CLI::detail::to_string(high) + ")";
            return "";
        },
        "FLOAT in [" + CLI::detail::to_string(low) + " - " + CLI::detail::to_string(high) + "]");
}

// A finite number above 0 (a length: 0 is no size at all).
CLI::Validator Positive() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value))
                return "not a number: " + text;
            return value > 0.0 ? "" : text + " is out of range (must be greater than 0)";
        },
        "FLOAT > 0");
}

// The long and short option names of a command, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

// A command line that does not parse: the problem, the unknown word with a guess
// where one is close, and the usage of the command concerned.
int ReportUsage(const CLI::App& app, int argc, char** argv, const std::string& problem) {
    std::vector<std::string> commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(command->get_name());
    const CLI::App* command = nullptr;
    if (argc > 1) {
        for (const CLI::App* candidate :
             app.get_subcommands([](const CLI::App*) { return true; }))
            if (candidate->get_name() == argv[1]) command = candidate;
    }
    std::string message = problem;
    if (argc <= 1) {
        message = "a command is required (" + CLI::detail::join(commands, ", ") + ")";
    } else if (!command && argv[1][0] != '-') {
        message = "unknown command \"" + std::string(argv[1]) + "\"" +
                  RefDidYouMean(argv[1], commands);
    } else {
        // Name the first word that is not an option of the command.
        const CLI::App& scope = command ? *command : app;
        const std::vector<std::string> known = OptionNames(scope);
        for (int i = command ? 2 : 1; i < argc; ++i) {
            std::string word = argv[i];
            if (word == "--") break;
            if (word.size() < 2 || word[0] != '-') continue;
            const size_t equals = word.find('=');
            if (equals != std::string::npos) word = word.substr(0, equals);
            if (std::find(known.begin(), known.end(), word) != known.end()) continue;
            if (word[1] != '-' && word.size() > 2) continue; // -q5 style or a negative number
            message = "unknown option " + word + RefDidYouMean(word, known) +
                      (command ? " for " + command->get_name() : "");
            break;
        }
    }
    std::fprintf(stderr, "gasrender: %s\n\n%s", message.c_str(),
                 (command ? command->help() : app.help()).c_str());
    return kExitBadInput;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Renders and traces gas scenes with the Gas and RimRatio modules.", "gasrender"};
    app.set_version_flag("--version", kVersion);
    app.require_subcommand(1);

    RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand(
        "render", "Render a scene (without one: the built-in scene of the four gas primitives).");
    renderCommand->set_version_flag("--version", kVersion);
    renderCommand->add_option("scene", render.fScene, "Scene file (JSON); - reads stdin");
    renderCommand
        ->add_option("-o,--output", render.fOutput,
                     "Output image: .png (8-bit sRGB RGBA, straight), .exr (linear float RGBA, "
                     "premultiplied), .pfm (linear float RGB, premultiplied); - writes to stdout "
                     "(with --format)")
        ->capture_default_str();
    renderCommand->add_option("--format", render.fFormat,
                              "Image format png, exr or pfm (default: from the output's name)");
    renderCommand
        ->add_option("--width", render.fWidth,
                     "Image width (default: the scene's; alone, the height keeps the aspect); "
                     "width x height at most 2^26")
        ->check(Whole(1, 65535));
    renderCommand
        ->add_option("--height", render.fHeight,
                     "Image height (default: the scene's; alone, the width keeps the aspect)")
        ->check(Whole(1, 65535));
    renderCommand->add_option("--threads", render.fThreads, "Render threads (default: cores)")
        ->check(Whole(1, 1024));
    renderCommand
        ->add_option("--samples", render.fSamples,
                     "Camera rays per pixel, stratified and averaged (default: the scene's "
                     "image.samples, else 1)")
        ->check(Whole(1, 4096));
    renderCommand
        ->add_option("--exposure", render.fExposure,
                     "Exposure in stops, added to the scene's image.exposure: colour x 2^stops")
        ->check(Real(-20.0, 20.0));
    renderCommand->add_flag("-q,--quiet", render.fQuiet, "No progress bar");
    renderCommand->add_option("--frames", render.fFrames,
                              "Frames to render, A-B or N (the scene's animation applied to "
                              "each); the output's run of '#' becomes the frame number");
    renderCommand->add_flag("--mpi", render.fMpi,
                            "One render over the processes of an MPI job (mpirun -n N gasrender "
                            "render ... --mpi): frames, or bands of rows of a still, dealt to "
                            "the ranks; rank 0 reports and writes the still");

    std::string traceScene;
    std::string traceObject;
    bool traceShadow = false;
    CLI::App* traceCommand = app.add_subcommand(
        "trace", "Trace rays from stdin through one object: lines 'ox oy oz dx dy dz tin tout r "
                 "g b a' (local space), or with --shadow 'fx fy fz tx ty tz r g b a'. The "
                 "scene's lights answer in the object's local frame, as while rendering. "
                 "Segments are marched as given, not clipped to the object's cube; a segment "
                 "longer than 16 times the diagonal of the object's box is refused (exit 2), as "
                 "is a number that is not finite.");
    traceCommand->set_version_flag("--version", kVersion);
    traceCommand->add_option("scene", traceScene, "Scene file (JSON)")->required();
    traceCommand->add_option("--object", traceObject, "Name of the object to trace")->required();
    traceCommand->add_flag("--shadow", traceShadow, "Shadow rays (GetVolumeAttenuation)");

    CLI::App* infoCommand = app.add_subcommand("info", "List the modules found and their classes.");
    infoCommand->set_version_flag("--version", kVersion);
    bool infoJson = false;
    infoCommand->add_flag("--json", infoJson, "Print the list as JSON");

    std::string paramsClass;
    CLI::App* paramsCommand = app.add_subcommand(
        "params", "Print a class's default parameters as a scene's \"params\" object.");
    paramsCommand->set_version_flag("--version", kVersion);
    bool paramsDoc = false;
    bool paramsMarkdown = false;
    paramsCommand->add_option("class", paramsClass, "Class name (Clouds, Twist, RimRatio, ...)");
    paramsCommand->add_flag("--doc", paramsDoc,
                            "Describe each parameter: meaning, unit, allowed values, cost");
    paramsCommand->add_flag("--markdown", paramsMarkdown,
                            "Print the description of every class as Markdown "
                            "(docs/parameters.md)");

    CLI::App* schemaCommand = app.add_subcommand(
        "schema", "Print the JSON Schema of a scene (docs/scene.schema.json) for editors.");
    schemaCommand->set_version_flag("--version", kVersion);

    PanelOptions panel;
    CLI::App* panelCommand = app.add_subcommand(
        "panel", "Open an object's property panel and apply commands from stdin, one JSON "
                 "object per line; print the panel's state after each.");
    panelCommand->set_version_flag("--version", kVersion);
    panelCommand->add_option("scene", panel.fScene, "Scene file (JSON)")->required();
    panelCommand->add_option("--object", panel.fObject, "Name of the object")->required();
    panelCommand->add_option("--modifier", panel.fModifier,
                             "The panel of the object's modifier at this index (from 0)")
        ->check(Whole(0, 1000000));
    panelCommand->add_option("--save", panel.fSave, "Write the edited scene (JSON) here");

    ServeOptions serve;
    CLI::App* serveCommand = app.add_subcommand(
        "serve", "Edit a scene's gas objects in a browser: their property panels beside a "
                 "preview that re-renders after each change (a quarter-size preview first). "
                 "Open the address printed on stdout; Ctrl-C stops. Example: gasrender serve "
                 "examples/clouds.json, then open http://127.0.0.1:8080/");
    serveCommand->set_version_flag("--version", kVersion);
    serveCommand->add_option("scene", serve.fScene,
                             "Scene file (JSON); without one, the built-in scene");
    serveCommand->add_option("--port", serve.fPort, "Port (0: any free port)")
        ->capture_default_str()
        ->check(Whole(0, 65535));
    serveCommand->add_option("--bind", serve.fBind,
                             "Address to listen on; only the loopback address keeps other "
                             "machines out")
        ->capture_default_str();
    serveCommand->add_option("--save", serve.fSave,
                             "Where Save writes the edited scene (default: the scene file)");
    serveCommand->add_option("--threads", serve.fThreads, "Render threads (default: cores)")
        ->check(Whole(1, 1024));

    BakeOptions bake;
    CLI::App* bakeCommand = app.add_subcommand(
        "bake", "Sample gas objects on a voxel grid and write an OpenVDB file: a fog-volume "
                "grid \"density\" (extinction per scene unit) and a grid \"color\".");
    bakeCommand->set_version_flag("--version", kVersion);
    bakeCommand->add_option("scene", bake.fScene, "Scene file (JSON)")->required();
    bakeCommand->add_option("--object", bake.fObject, "Name of the object to bake");
    bakeCommand->add_flag("--all", bake.fAll, "Bake every gas object, one grid pair each");
    bakeCommand->add_option("--voxel", bake.fVoxel, "Voxel edge in scene units")
        ->check(Positive());
    bakeCommand->add_option("--resolution", bake.fResolution,
                            "Voxels along the longest edge of the object's box (default 64)")
        ->check(Whole(1, 4096));
    bakeCommand->add_option("-o,--output", bake.fOutput, "Output file (.vdb)")
        ->capture_default_str();
    bakeCommand->add_option("--frames", bake.fFrames,
                            "Frames to bake, A-B or N; the output's run of '#' is the frame");
    bakeCommand->add_option("--threads", bake.fThreads, "Threads (default: cores)")
        ->check(Whole(1, 1024));
    bakeCommand->add_flag("-q,--quiet", bake.fQuiet, "No progress bar");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        // Unknown words get the usage; a bad value of a known option only its message.
        const bool unknown = dynamic_cast<const CLI::ExtrasError*>(&error) ||
                             (dynamic_cast<const CLI::RequiredError*>(&error) && argc <= 2);
        if (unknown || argc <= 1) return ReportUsage(app, argc, argv, error.what());
        return Report(kExitBadInput, error.what());
    }

    if (renderCommand->parsed() && render.fMpi) {
#ifdef GASRENDER_HAVE_MPI
        std::unique_ptr<MpiJob> job = StartMpiJob(&argc, &argv);
        if (!job) return kExitFailure;
        if (!job->IsRoot()) render.fQuiet = true;
        job->SetLogProgress(!render.fQuiet && !isatty(STDERR_FILENO));
        return job->Finish(RunRender(render, job.get()));
#else
        return Report(kExitFailure, "--mpi: this gasrender was built without MPI");
#endif
    }
    if (renderCommand->parsed()) return RunRender(render);
    if (traceCommand->parsed()) return RunTrace(traceScene, traceObject, traceShadow);
    if (infoCommand->parsed()) return RunInfo(infoJson);
    if (paramsCommand->parsed()) return RunParams(paramsClass, paramsDoc, paramsMarkdown);
    if (schemaCommand->parsed()) return RunSchema();
    if (panelCommand->parsed()) return RunPanel(panel, std::cin, stdout);
    if (serveCommand->parsed()) return RunServe(serve);
    if (bakeCommand->parsed()) {
#ifdef GASRENDER_HAVE_OPENVDB
        return RunBake(bake);
#else
        return Report(kExitFailure, "bake: this gasrender was built without OpenVDB");
#endif
    }
    return kExitBadInput;
}
