/*
 * Builds a new jsoncpp reader for each call, so calls share no reader state; the parser's error
 * text is collected but not passed on.
 */
#include "JsonText.h"

#include <exception>
#include <memory>
#include <string>

namespace tarnic {

bool ParseJsonText(std::string_view text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarnic
