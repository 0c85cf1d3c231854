#include "foundation/DepthBoundedJSON.h"

#include <simdjson.h>

#include <memory>

namespace velkora {
namespace {

using Json = nlohmann::json;

// ---- The reference parse: the JSON library's own ----
// It decides every text the fast parse below does not read (and so every refusal, with its reason), and
// the fast parse reads nothing into a value other than this one's.

// The library's own tree builder, with a count of the arrays and objects open: opening one past the
// bound stops the parse there, before that level is built.
class DepthBoundedBuilder {
public:
    DepthBoundedBuilder(Json& result, int maxDepth) : builder_(result, /*allow_exceptions=*/false), maxDepth_(maxDepth) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return builder_.number_float(value, text); }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t& value) { return builder_.binary(value); }
    bool start_object(std::size_t size) { return open() && builder_.start_object(size); }
    bool key(Json::string_t& value) { return builder_.key(value); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return open() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const Json::exception& error) {
        return builder_.parse_error(position, token, error);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool open() {
        if (depth_ >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    const int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

Result<Json, DepthBoundedRefusal> parseByLibrary(std::string_view text, int maxDepth) {
    Json result;
    DepthBoundedBuilder builder(result, maxDepth);
    if (Json::sax_parse(text.begin(), text.end(), &builder)) return result;
    return unexpected(builder.tooDeep() ? DepthBoundedRefusal::tooDeep : DepthBoundedRefusal::notJSON);
}

// ---- The fast parse: simdjson's, copied into the library's values ----
// It reads a text only where it is sure of the reference's value: anything simdjson refuses (ill-formed
// UTF-8, a bad escape, a lone surrogate, a number past 64 bits, a byte-order mark, text after the value,
// nesting past its own bound) and anything it cannot tell apart goes to the reference parse, which then
// answers for it.

// simdjson keeps what it needs for the largest text it read: a thread keeps its parser for texts up to
// this size (a download piece, a picture of a window), and a larger one gets a parser of its own.
constexpr size_t kKeptParserBytes = 512 * 1024;

class FastBuilder {
public:
    FastBuilder(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // False where the value is left to the reference parse.
    bool build(simdjson::dom::element element, int depth, Json& out) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::ARRAY: {
            if (depth >= maxDepth_) return false;
            const simdjson::dom::array array = element.get_array().value_unsafe();
            out = Json::array();
            auto& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (const auto item : array)
                if (!build(item, depth + 1, items.emplace_back())) return false;
            return true;
        }
        case Type::OBJECT: {
            if (depth >= maxDepth_) return false;
            const simdjson::dom::object object = element.get_object().value_unsafe();
            out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            // A key given twice keeps its last value, as the reference does.
            for (const auto field : object) {
                Json& slot = members[std::string(field.key)];
                if (!build(field.value, depth + 1, slot)) return false;
            }
            return true;
        }
        case Type::INT64: {
            const int64_t value = element.get_int64().value_unsafe();
            if (value < 0) return out = Json(Json::number_integer_t(value)), true;
            // The reference reads a number without a sign as unsigned and "-0" as a signed 0; simdjson
            // reads both as 0. Only a text that holds "-0" anywhere leaves the doubt.
            if (value == 0 && mayHoldNegativeZero()) return false;
            return out = Json(Json::number_unsigned_t(value)), true;
        }
        case Type::UINT64: return out = Json(Json::number_unsigned_t(element.get_uint64().value_unsafe())), true;
        case Type::DOUBLE: return out = Json(Json::number_float_t(element.get_double().value_unsafe())), true;
        case Type::STRING: return out = Json(std::string(element.get_string().value_unsafe())), true;
        case Type::BOOL: return out = Json(element.get_bool().value_unsafe()), true;
        case Type::NULL_VALUE: return out = Json(nullptr), true;
        }
        return false;
    }

private:
    bool mayHoldNegativeZero() {
        if (!negativeZero_) negativeZero_ = text_.find("-0") != std::string_view::npos;
        return *negativeZero_;
    }

    const std::string_view text_;
    const int maxDepth_;
    std::optional<bool> negativeZero_;
};

std::optional<Json> parseFast(std::string_view text, int maxDepth) {
    thread_local simdjson::dom::parser kept;
    std::unique_ptr<simdjson::dom::parser> own;
    simdjson::dom::parser* parser = &kept;
    if (text.size() > kKeptParserBytes) parser = (own = std::make_unique<simdjson::dom::parser>()).get();
    simdjson::dom::element root;
    if (parser->parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
    Json result;
    FastBuilder builder(text, maxDepth);
    if (!builder.build(root, 0, result)) return std::nullopt;
    return result;
}

Result<Json, DepthBoundedRefusal> parseBounded(std::string_view text, int maxDepth) {
    if (auto fast = parseFast(text, maxDepth)) return std::move(*fast);
    return parseByLibrary(text, maxDepth);
}

}  // namespace

Result<Json, DepthBoundedRefusal> parseDepthBoundedJSON(std::string_view text, int maxDepth) {
    return parseBounded(text, maxDepth);
}

Result<Json, DepthBoundedRefusal> parseDepthBoundedJSON(std::span<const uint8_t> bytes, int maxDepth) {
    return parseBounded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), maxDepth);
}

Result<Json, DepthBoundedRefusal> parseDepthBoundedJSONByLibrary(std::string_view text, int maxDepth) {
    return parseByLibrary(text, maxDepth);
}

}  // namespace velkora
