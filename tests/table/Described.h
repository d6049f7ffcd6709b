#pragma once

#include <string>

#include "datasource/Value.h"

namespace verlanto {

// A value as type and text, for comparisons whose failures read well.
inline std::string Described(const Value& value) {
    return std::string(FieldTypeName(value.Type())) + " " + value.AsText();
}

}  // namespace verlanto
