#include "foundation/DepthBoundedJSON.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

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

template <class Bytes>
Result<Json, DepthBoundedRefusal> parseBounded(const Bytes& bytes, int maxDepth) {
    Json result;
    DepthBoundedBuilder builder(result, maxDepth);
    if (Json::sax_parse(bytes.begin(), bytes.end(), &builder)) return result;
    return unexpected(builder.tooDeep() ? DepthBoundedRefusal::tooDeep : DepthBoundedRefusal::notJSON);
}

}  // namespace

Result<Json, DepthBoundedRefusal> parseDepthBoundedJSON(std::string_view text, int maxDepth) {
    return parseBounded(text, maxDepth);
}

Result<Json, DepthBoundedRefusal> parseDepthBoundedJSON(std::span<const uint8_t> bytes, int maxDepth) {
    return parseBounded(bytes, maxDepth);
}

}  // namespace velkora
