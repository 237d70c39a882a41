#pragma once
// Reading JSON text that comes from outside (service replies, files).
#include <json/json.h>

#include <string_view>

namespace tarnic {

// Parses `text`, comments allowed, into `root`. False when it does not
// parse, also when the reader gives up by throwing (nesting deeper than it
// accepts, for one).
bool ParseJsonText(std::string_view text, Json::Value& root);

}  // namespace tarnic
