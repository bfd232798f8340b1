// The live tool's protocol, on nlohmann::json without exceptions: a parse
// failure comes back as a discarded value, and every field is checked for
// its type before it is read.
#include "tools/live_protocol.h"

#include <nlohmann/json.hpp>

namespace quillmere::tools {
namespace {

using nlohmann::json;

// Translates requests and answers to and from single JSON lines, one encoder and one decoder for
// each. Both encoders end in this function, which writes without indentation; line breaks inside
// texts are escaped, so a message stays on one line. Both decoders begin with `parse_object` and
// give an empty result for bad input. Bytes that are not UTF-8 are replaced on the way out, where
// the library's default would throw.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parse_object(std::string_view line) {
  // The last argument turns exceptions off, so broken text gives a discarded value. Valid JSON of
  // another kind, such as [1] or 5, is refused as well, because the callers look up fields by
  // name.
  json value = json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool read_arguments(const json& list, std::vector<std::string>& arguments,
                    std::string& error) {
  // Refusing an empty list here is what lets the server take the first argument as the command
  // without a test.
  if (!list.is_array() || list.empty()) {
    error = "\"arguments\" must be a list of texts, the command first";
    return false;
  }
  // The count is checked before any text is copied. Both limits are inclusive, and the length is
  // counted in bytes.
  if (list.size() > kMostArguments) {
    error = "too many arguments";
    return false;
  }
  for (const json& item : list) {
    if (!item.is_string()) {
      error = "every argument must be a text";
      return false;
    }
    const auto& text = item.get_ref<const std::string&>();
    if (text.size() > kLongestArgument) {
      error = "an argument is too long";
      return false;
    }
    // Texts are added as they pass, so after a later failure the list is partly filled and must be
    // dropped, as `decode_request` does.
    arguments.push_back(text);
  }
  return true;
}

}  // namespace

std::string encode_request(const LiveRequest& request) {
  json value = {{"arguments", request.arguments}};
  // The field is left out when there is no input, so the other side can tell no input from an
  // empty one.
  if (request.input) value["input"] = *request.input;
  return dump(value);
}

std::optional<LiveRequest> decode_request(std::string_view line,
                                          std::string& error) {
  std::optional<json> value = parse_object(line);
  if (!value) {
    error = "the request is not a JSON object";
    return std::nullopt;
  }
  LiveRequest request;
  auto arguments = value->find("arguments");
  if (arguments == value->end()) {
    error = "the request has no \"arguments\"";
    return std::nullopt;
  }
  if (!read_arguments(*arguments, request.arguments, error))
    return std::nullopt;
  // A missing field is fine and leaves `input` unset, but one of the wrong type, null included,
  // refuses the whole request.
  if (auto input = value->find("input"); input != value->end()) {
    if (!input->is_string()) {
      error = "\"input\" must be a text";
      return std::nullopt;
    }
    request.input = input->get<std::string>();
  }
  return request;
}

std::string encode_answer(const LiveAnswer& answer) {
  return dump(
      {{"exit", answer.exit_code}, {"out", answer.out}, {"err", answer.err}});
}

std::optional<LiveAnswer> decode_answer(std::string_view line) {
  std::optional<json> value = parse_object(line);
  if (!value) return std::nullopt;
  auto exit = value->find("exit");
  auto out = value->find("out");
  auto err = value->find("err");
  // Each end test stands before the type test of the same field, since an end iterator must not be
  // dereferenced. All three fields are required, and an exit code such as 1.0 is refused as not
  // being an integer.
  if (exit == value->end() || !exit->is_number_integer() ||
      out == value->end() || !out->is_string() || err == value->end() ||
      !err->is_string()) {
    return std::nullopt;
  }
  return LiveAnswer{exit->get<int>(), out->get<std::string>(),
                    err->get<std::string>()};
}

}  // namespace quillmere::tools
