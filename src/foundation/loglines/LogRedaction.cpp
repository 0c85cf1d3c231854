#include "foundation/loglines/LogRedaction.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

namespace velkora {

namespace {

// The expressions, in the order the passes run. Flags: UTF with Unicode properties so that \w, \d and
// \b follow the Unicode rules, and invalid UTF-8 in a message simply never matches.
constexpr const char* kUUID =
    R"(\b([0-9A-Fa-f]{8})-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b)";
constexpr const char* kTailnetName = R"((?<![\w-])(?:[\w-]+\.)+ts\.net\b)";
constexpr const char* kIPv6 =
    R"((?<![\w:.])(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{0,4})*::(?:[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4})*)?|::[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4})*|[0-9A-Fa-f]{1,4}(?::[0-9A-Fa-f]{1,4}){3,7})(?:%[\w.]+)?(?![\w:]|\.\d))";
constexpr const char* kIPv4 = R"((?<![\w.])(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?![\w.]*\d))";

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

pcre2_code* compile(const char* pattern, uint32_t extra) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | extra;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error,
                                     &offset, nullptr);
    if (!code) std::abort();  // a programming error: the patterns are fixed
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
    return code;
}

struct Patterns {
    pcre2_code* uuid = compile(kUUID, 0);
    pcre2_code* tailnet = compile(kTailnetName, PCRE2_CASELESS);
    pcre2_code* ipv6 = compile(kIPv6, 0);
    pcre2_code* ipv4 = compile(kIPv4, 0);
};

const Patterns& patterns() {
    static const Patterns* shared = new Patterns();
    return *shared;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

pcre2_match_data* threadMatchData() {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(8, nullptr));
    return data.get();
}

using Replacer = std::function<void(std::string& out, std::string_view match, const PCRE2_SIZE* ovector,
                                    std::string_view subject)>;

// Replaces every non-overlapping match, left to right; returns false (and leaves `out` alone) when
// nothing matched.
bool runPass(pcre2_code* code, std::string_view subject, std::string& out, const Replacer& replace) {
    pcre2_match_data* md = threadMatchData();
    auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    size_t copied = 0;
    bool any = false;
    std::string result;
    while (start <= subject.size()) {
        int rc = pcre2_match(code, s, subject.size(), start, 0, md, nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        if (!any) {
            result.reserve(subject.size());
            any = true;
        }
        result.append(subject.substr(copied, ov[0] - copied));
        replace(result, subject.substr(ov[0], ov[1] - ov[0]), ov, subject);
        copied = ov[1];
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    if (!any) return false;
    result.append(subject.substr(copied));
    out = std::move(result);
    return true;
}

bool plainNumberUpTo255(std::string_view digits) {
    if (digits.empty() || digits.size() > 3) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool needsRedaction(std::string_view text) {
    for (char c : text) {
        if (c == '.' || c == ':' || c == '-') return true;
    }
    return false;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exact preconditions of each expression, checked before running it: a text that fails one cannot
// contain a match, so skipping the expression changes nothing. Most log lines carry a topic colon and
// a few dots but no address, and get through here without running an expression.
// Length of the run of characters satisfying `pred` starting at `at`.
template <class Pred>
size_t runLength(std::string_view t, size_t at, Pred pred) {
    size_t n = 0;
    while (at + n < t.size() && pred(t[at + n])) ++n;
    return n;
}

bool mayHoldUUID(std::string_view t) {
    // hex{8} '-' hex{4} '-' hex{4} '-' hex{4} '-' hex{12}, in ASCII as the expression spells it.
    static constexpr size_t groups[] = {8, 4, 4, 4, 12};
    for (size_t start = t.find('-'); start != std::string_view::npos; start = t.find('-', start + 1)) {
        if (start < 8) continue;
        size_t at = start - 8;
        bool ok = true;
        for (size_t g = 0; g < 5 && ok; ++g) {
            ok = runLength(t, at, isHex) >= groups[g];
            at += groups[g];
            if (ok && g < 4) {
                ok = at < t.size() && t[at] == '-';
                ++at;
            }
        }
        if (ok) return true;
    }
    return false;
}
bool mayHoldTailnetName(std::string_view t) {
    static constexpr std::string_view suffix = ".ts.net";
    for (size_t i = 0; i < t.size(); ++i) {
        // Caseless Unicode matching lets a few non-ASCII letters stand for ASCII ones: such text
        // always goes through the expression.
        if (static_cast<unsigned char>(t[i]) >= 0x80) return true;
        if (t[i] != '.' || i + suffix.size() > t.size()) continue;
        bool same = true;
        for (size_t k = 1; k < suffix.size() && same; ++k) same = (t[i + k] | 0x20) == suffix[k];
        if (same) return true;
    }
    return false;
}
bool mayHoldIPv6(std::string_view t) {
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != ':') continue;
        if (t[i + 1] == ':') return true;
        if (i > 0 && isHex(t[i - 1]) && isHex(t[i + 1])) return true;
    }
    return false;
}
bool mayHoldIPv4(std::string_view t) {
    // Four runs of one to three ASCII digits joined by dots. A match made of other digits is never
    // changed, so only ASCII ones matter.
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isDigit(t[i]) || (i > 0 && isDigit(t[i - 1]))) continue;
        size_t at = i;
        int groups = 0;
        for (;;) {
            size_t n = runLength(t, at, isDigit);
            if (n == 0 || n > 3) break;
            at += n;
            if (++groups == 4) return true;
            if (at >= t.size() || t[at] != '.') break;
            ++at;
        }
    }
    return false;
}

}  // namespace

std::string LogRedaction::redact(std::string_view text) {
    if (!needsRedaction(text)) return std::string(text);
    const Patterns& p = patterns();
    std::string current(text);
    std::string next;

    if (mayHoldUUID(current) && runPass(p.uuid, current, next, [](std::string& out, std::string_view match, const PCRE2_SIZE*, std::string_view) {
            out.append(match.substr(0, 8));
            out.append(kEllipsis);
        }))
        current.swap(next);

    if (mayHoldTailnetName(current) && runPass(p.tailnet, current, next, [](std::string& out, std::string_view, const PCRE2_SIZE*, std::string_view) {
            out.append(kEllipsis);
            out.push_back('.');
            out.append(tailnetSuffix);
        }))
        current.swap(next);

    if (mayHoldIPv6(current) && runPass(p.ipv6, current, next, [](std::string& out, std::string_view match, const PCRE2_SIZE*, std::string_view) {
            out.append(match.substr(0, match.find(':')));
            out.push_back(':');
            out.append(kEllipsis);
        }))
        current.swap(next);

    if (mayHoldIPv4(current) &&
        runPass(p.ipv4, current, next,
                [](std::string& out, std::string_view match, const PCRE2_SIZE* ov, std::string_view subject) {
                    std::array<std::string_view, 4> groups;
                    for (int g = 0; g < 4; ++g) groups[g] = subject.substr(ov[2 * (g + 1)], ov[2 * (g + 1) + 1] - ov[2 * (g + 1)]);
                    bool numeric = true;
                    for (auto g : groups) numeric = numeric && plainNumberUpTo255(g);
                    bool loopback = groups[0] == "127";
                    bool allZero = groups[0] == "0" && groups[1] == "0" && groups[2] == "0" && groups[3] == "0";
                    if (!numeric || loopback || allZero) {
                        out.append(match);
                    } else {
                        out.append(groups[0]);
                        out.append(".x.x.x");
                    }
                }))
        current.swap(next);

    return current;
}

}  // namespace velkora
