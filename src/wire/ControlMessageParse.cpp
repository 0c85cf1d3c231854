#include "wire/ControlMessageParse.h"

namespace velkora::wire {
namespace {

using Json = nlohmann::json;

// The library's own tree builder, with a count of the arrays and objects open: opening one past the
// limit stops the parse there, before that level is built.
class DepthBoundedBuilder {
public:
    explicit DepthBoundedBuilder(Json& result) : builder_(result, /*allow_exceptions=*/false) {}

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
        if (depth_ == kMaxControlMessageDepth) {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

template <class Bytes>
Result<Json, ControlParseRefusal> parseBounded(const Bytes& payload) {
    Json result;
    DepthBoundedBuilder builder(result);
    if (Json::sax_parse(payload.begin(), payload.end(), &builder)) return result;
    return unexpected(builder.tooDeep() ? ControlParseRefusal::tooDeep : ControlParseRefusal::notJSON);
}

}  // namespace

Result<Json, ControlParseRefusal> parseControlMessage(std::string_view payload) { return parseBounded(payload); }

Result<Json, ControlParseRefusal> parseControlMessage(std::span<const uint8_t> payload) { return parseBounded(payload); }

std::string tooDeepControlMessageLine(size_t bytes) {
    return "control message refused: nested deeper than " + std::to_string(kMaxControlMessageDepth) + " levels (" +
           std::to_string(bytes) + " bytes)";
}

}  // namespace velkora::wire
