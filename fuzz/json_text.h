// A JSON checker for the page's answers: the page hands them to JSON.parse, which refuses the
// whole answer for one bad character.
#pragma once

#include <string>

// True when `text` is one JSON value (RFC 8259) and nothing else.
bool isJsonText(const std::string& text);
