// What the toolkit takes from the host utility library (geometry, flags, counted objects, host
// strings, input contracts, the type-conversion error) and a few text helpers of its own.
#pragma once

#include <string>
#include <string_view>

#include <boost/intrusive_ptr.hpp>

#include "moxcore/debug/Contract.h"
#include "moxcore/geom/Point.h"
#include "moxcore/geom/Rect.h"
#include "moxcore/utility/Flags.h"
#include "moxcore/utility/RefCountedObject.h"
#include "moxcore/utility/Strings.h"
#include "moxcore/utility/TypeConversion.h"

namespace moxui {

using HostU8String = moxcore::utility::UTF8String;
using HostU16String = moxcore::utility::UTF16String;

HostU8String MakeU8(std::string_view text);
std::string ToStd(const HostU8String& text);
// UTF-16 text as UTF-8 for drawing and logs; empty when it does not convert.
std::string TextOf(const HostU16String& text);
// A decimal number: digits, sign, point and exponent only, the whole text, finite.
bool ParseDecimal(const std::string& text, double& value);

}  // namespace moxui
