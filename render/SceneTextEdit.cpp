/*
 * Rewrites JSON text to hold a changed value while keeping the source's own layout where it can.
 * Scanner maps the text into a tree of Spans, which are byte offsets; Editor then walks that tree
 * in step with the values before and after, copying source where they agree and printing new text
 * where they differ. The value before must therefore be the one the text holds. Malformed text is
 * reported as std::invalid_argument.
 */
#include "render/SceneTextEdit.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "render/JsonText.h"

namespace {

using Json = nlohmann::ordered_json;

// Where a value lies in the text: for an object its members' keys (the decoded
// key, where its quoted text begins and ends) and values, for an array its
// elements.
struct Span {
    // Offsets are half-open. In {"a": 1} the object is 0 to 8, its key 1 to 4 and its child 6 to
    // 7. For an object the key vectors and fChildren run in parallel; for an array the key vectors
    // stay empty.
    size_t fBegin = 0;
    size_t fEnd = 0;
    std::vector<std::string> fKeys;
    std::vector<size_t> fKeyBegins;
    std::vector<size_t> fKeyEnds;
    std::vector<Span> fChildren;
};

[[noreturn]] void Malformed(size_t at) {
    throw std::invalid_argument("scene text: malformed JSON at byte " + std::to_string(at));
}

// Finds the spans of well-formed JSON; the values themselves are read by the
// JSON library, this only needs to know where each one starts and ends.
class Scanner {
public:
    explicit Scanner(const std::string& text) : fText(text) {}

    Span Document() {
        SkipSpace();
        Span root = Value(0);
        SkipSpace();
        // Anything but white space after the root value is refused.
        if (fAt != fText.size()) Malformed(fAt);
        return root;
    }

private:
    // Bounds the recursion of Value, so very deep nesting throws instead of using up the stack.
    static constexpr int kMaxDepth = 512;

    bool More() const { return fAt < fText.size(); }
    // The zero returned at the end of the text matches none of the expected characters, so
    // truncated input ends in Malformed.
    char Peek() const { return More() ? fText[fAt] : '\0'; }

    void SkipSpace() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++fAt;
    }

    void Expect(char c) {
        if (Peek() != c) Malformed(fAt);
        ++fAt;
    }

    // A backslash is skipped together with the character after it, so an escaped quote does not
    // end the string. If that steps past the end, Expect reports it.
    void String() {
        Expect('"');
        while (More() && Peek() != '"')
            fAt += Peek() == '\\' ? 2 : 1;
        Expect('"');
    }

    // Expects fAt on the value's first character and leaves it just behind the last one; white
    // space around the value is the caller's to skip.
    Span Value(int depth) {
        if (depth > kMaxDepth) Malformed(fAt);
        Span span;
        span.fBegin = fAt;
        if (Peek() == '{') {
            ++fAt;
            SkipSpace();
            if (Peek() != '}') {
                for (;;) {
                    const size_t keyBegin = fAt;
                    String();
                    span.fKeyBegins.push_back(keyBegin);
                    span.fKeyEnds.push_back(fAt);
                    span.fKeys.push_back(
                        Json::parse(fText.substr(keyBegin, fAt - keyBegin)).get<std::string>());
                    SkipSpace();
                    Expect(':');
                    SkipSpace();
                    span.fChildren.push_back(Value(depth + 1));
                    SkipSpace();
                    if (Peek() != ',') break;
                    ++fAt;
                    SkipSpace();
                }
            }
            Expect('}');
        } else if (Peek() == '[') {
            ++fAt;
            SkipSpace();
            if (Peek() != ']') {
                for (;;) {
                    span.fChildren.push_back(Value(depth + 1));
                    SkipSpace();
                    if (Peek() != ',') break;
                    ++fAt;
                    SkipSpace();
                }
            }
            Expect(']');
        } else if (Peek() == '"') {
            String();
        } else {
            while (More() && Peek() != ',' && Peek() != ']' && Peek() != '}' && Peek() != ' ' &&
                   Peek() != '\t' && Peek() != '\n' && Peek() != '\r')
                ++fAt;
            // Nothing consumed means that a value is absent, as after the comma in [1,].
            if (fAt == span.fBegin) Malformed(fAt);
        }
        span.fEnd = fAt;
        return span;
    }

    const std::string& fText;
    size_t fAt = 0;
};

class Editor {
public:
    explicit Editor(const std::string& text) : fText(text) {}

    // Returns the new text for span, which must be where before lies. A changed plain value, or a
    // change of kind, is printed afresh.
    std::string Edit(const Span& span, const Json& before, const Json& after) const {
        if (before == after) return Text(span.fBegin, span.fEnd);
        if (before.is_object() && after.is_object()) return EditObject(span, before, after);
        if (before.is_array() && after.is_array()) return EditArray(span, before, after);
        return Print(after, LineIndent(span.fBegin));
    }

private:
    std::string Text(size_t begin, size_t end) const { return fText.substr(begin, end - begin); }

    // The spaces that open the line holding pos: new text there is indented alike.
    int LineIndent(size_t pos) const {
        const size_t newline = pos == 0 ? std::string::npos : fText.rfind('\n', pos - 1);
        size_t at = newline == std::string::npos ? 0 : newline + 1;
        int indent = 0;
        while (at < pos && (fText[at] == ' ' || fText[at] == '\t'))
            ++at, ++indent;
        return indent;
    }

    static std::string Print(const Json& value, int indent) {
        std::string out;
        PrintJson(value, indent, out);
        return out;
    }

    // The separator a new member or element takes: the one between the first
    // two, else one shaped like the space after the opening bracket.
    std::string TypicalSeparator(const Span& span, size_t firstBegin) const {
        // In [1, 2] the separator is a comma and a space. With a single element on its own line,
        // the last line break and its indentation are reused after a comma.
        if (span.fChildren.size() >= 2) return Text(span.fChildren[0].fEnd, NextBegin(span, 1));
        const std::string leading = Text(span.fBegin + 1, firstBegin);
        const size_t newline = leading.rfind('\n');
        return newline == std::string::npos ? std::string(", ") : "," + leading.substr(newline);
    }

    // Where the i-th member (its key) or element begins.
    static size_t NextBegin(const Span& span, size_t i) {
        return span.fKeyBegins.empty() ? span.fChildren[i].fBegin : span.fKeyBegins[i];
    }

    int IndentAfter(const std::string& separator, size_t spanBegin) const {
        const size_t newline = separator.rfind('\n');
        if (newline == std::string::npos) return LineIndent(spanBegin);
        // Counts the characters after the last line break: a comma, a break and four spaces give
        // 4.
        return int(separator.size() - newline - 1);
    }

    // Kept members stay in the order of the text, whatever their order in after; new ones follow
    // at the end.
    std::string EditObject(const Span& span, const Json& before, const Json& after) const {
        const size_t n = span.fKeys.size();
        // The count also refuses duplicate keys: {"a": 1, "a": 2} has two spans but only one
        // parsed member.
        if (fText[span.fBegin] != '{' || n != before.size()) Malformed(span.fBegin);
        if (n == 0) return Print(after, LineIndent(span.fBegin));
        const std::string typical = TypicalSeparator(span, span.fKeyBegins[0]);
        const std::string colon = Text(span.fKeyEnds[0], span.fChildren[0].fBegin);
        std::string out = Text(span.fBegin, span.fKeyBegins[0]);
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            const std::string& key = span.fKeys[i];
            if (!before.contains(key)) Malformed(span.fKeyBegins[i]);
            if (!after.contains(key)) continue;
            // Skipped for the first member kept, because out already ends with the opening space.
            // Dropping "a" from {"a": 1, "b": 2} thus leaves {"b": 2}.
            if (any) out += Text(span.fChildren[i - 1].fEnd, span.fKeyBegins[i]);
            out += Text(span.fKeyBegins[i], span.fChildren[i].fBegin);
            out += Edit(span.fChildren[i], before.at(key), after.at(key));
            any = true;
        }
        const int indent = IndentAfter(typical, span.fBegin);
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.contains(it.key())) continue;
            if (any) out += typical;
            out += Json(it.key()).dump() + colon + Print(it.value(), indent);
            any = true;
        }
        if (!any) return "{}";
        return out + Text(span.fChildren[n - 1].fEnd, span.fEnd);
    }

    // For each element of after, the element of before it continues (-1: new).
    static std::vector<long> MatchElements(const Json& before, const Json& after) {
        std::vector<long> match(after.size(), -1);
        const auto named = [](const Json& array) {
            for (const Json& element : array)
                if (!element.is_object() || !element.contains("name") ||
                    !element["name"].is_string())
                    return false;
            return true;
        };
        // Pairing by name lets an edited element keep its text when others are added or removed.
        // The used flags pair repeated names in order, first with first.
        if (named(before) && named(after)) {
            std::vector<bool> used(before.size(), false);
            for (size_t i = 0; i < after.size(); ++i)
                for (size_t k = 0; k < before.size(); ++k)
                    if (!used[k] && before[k]["name"] == after[i]["name"]) {
                        match[i] = long(k);
                        used[k] = true;
                        break;
                    }
        } else if (before.size() == after.size()) {
            for (size_t i = 0; i < after.size(); ++i)
                match[i] = long(i);
        } else {
            // Each search starts behind the last hit, so the matches ascend: [1, 2, 3] against [1,
            // 3] gives 0 and 2.
            size_t next = 0;
            for (size_t i = 0; i < after.size(); ++i)
                for (size_t k = next; k < before.size(); ++k)
                    if (before[k] == after[i]) {
                        match[i] = long(k);
                        next = k + 1;
                        break;
                    }
        }
        return match;
    }

    std::string EditArray(const Span& span, const Json& before, const Json& after) const {
        const size_t n = span.fChildren.size();
        if (fText[span.fBegin] != '[' || n != before.size()) Malformed(span.fBegin);
        if (n == 0 || after.empty()) return Print(after, LineIndent(span.fBegin));
        const std::vector<long> match = MatchElements(before, after);
        long last = -1;
        for (long m : match) {
            if (m < 0) continue;
            // Source text can only be reused in its own order, so a reordered array is printed
            // whole.
            if (m <= last) return Print(after, LineIndent(span.fBegin));
            last = m;
        }
        const std::string typical = TypicalSeparator(span, span.fChildren[0].fBegin);
        const int indent = IndentAfter(typical, span.fBegin);
        std::string out = Text(span.fBegin, span.fChildren[0].fBegin);
        long previous = -1;
        for (size_t i = 0; i < after.size(); ++i) {
            const long m = match[i];
            // A kept element reuses the separator that stood before it, provided an earlier one
            // was kept; as matches ascend, m is then at least 1 and m - 1 is a valid index.
            if (i > 0)
                out += m >= 0 && previous >= 0 ? Text(span.fChildren[size_t(m) - 1].fEnd,
                                                      span.fChildren[size_t(m)].fBegin)
                                               : typical;
            out += m >= 0 ? Edit(span.fChildren[size_t(m)], before[size_t(m)], after[i])
                          : Print(after[i], indent);
            if (m >= 0) previous = m;
        }
        return out + Text(span.fChildren[n - 1].fEnd, span.fEnd);
    }

    const std::string& fText;
};

} // namespace

std::string EditSceneText(const std::string& text, const Json& before, const Json& after) {
    try {
        // Spans hold offsets and decoded keys, not references, so root outlives the temporary
        // Scanner.
        const Span root = Scanner(text).Document();
        std::string out = text.substr(0, root.fBegin);
        out += Editor(text).Edit(root, before, after);
        // White space around the root, such as a final line break, is carried over unchanged.
        out += text.substr(root.fEnd);
        return out;
    } catch (const Json::exception& error) {
        // A key the scanner passed but the JSON library refused (a bad escape).
        throw std::invalid_argument(std::string("scene text: ") + error.what());
    }
}
