/*
 * Translates ADO's types and VARIANT cells into the program's own field types and values.
 * FieldTypeFromAdo classifies a column once from its declaration, while ValueFromVariant converts
 * single cells by the type they actually carry, so the two can disagree for a cell. Types without
 * a case of their own are converted to text by Automation, and what cannot be converted throws
 * EVariantError. The functions keep no state between calls.
 */
#include "ado/VariantValue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "datasource/Errors.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// The DataTypeEnum values of ADO (adTinyInt, adVarWChar, ...).
enum AdoType {
    kSmallInt = 2,
    kInteger = 3,
    kSingle = 4,
    kDouble = 5,
    kCurrency = 6,
    kDate = 7,
    kBstr = 8,
    kBoolean = 11,
    kDecimal = 14,
    kTinyInt = 16,
    kUnsignedTinyInt = 17,
    kUnsignedSmallInt = 18,
    kUnsignedInt = 19,
    kBigInt = 20,
    kUnsignedBigInt = 21,
    kFileTime = 64,
    kGuid = 72,
    kChar = 129,
    kWChar = 130,
    kNumeric = 131,
    kDbDate = 133,
    kDbTime = 134,
    kDbTimeStamp = 135,
    kVarNumeric = 139,
    kVarChar = 200,
    kLongVarChar = 201,
    kVarWChar = 202,
    kLongVarWChar = 203,
};

// Never returns, which is why callers put no return or break after it. The type is shown in
// hexadecimal, so a byte array (VT_ARRAY with VT_UI1) reads 0x2011.
[[noreturn]] void CannotConvert(VARTYPE type) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(type));
    throw EVariantError(std::string("Could not convert variant of type (") + code +
                        ") into a value");
}

// Keeps whole numbers exact where int64 can hold them and uses a double for the rest. A DECIMAL is
// an integer with a count of decimal places: 42 with scale 0 becomes Integer 42, and 1250 with
// scale 2 becomes Float 12.5.
Value DecimalValue(const DECIMAL& decimal) {
    const bool negative = (decimal.sign & DECIMAL_NEG) != 0;
    if (decimal.scale == 0 && decimal.Hi32 == 0) {
        const std::uint64_t magnitude = decimal.Lo64;
        constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
        if (magnitude <= kMax) {
            const auto value = static_cast<std::int64_t>(magnitude);
            return Value::Integer(negative ? -value : value);
        }
        // The smallest int64, -2^63, has a magnitude one above the largest positive value, so it
        // cannot be made by negating an int64 and needs its own case.
        if (negative && magnitude == kMax + 1) {
            return Value::Integer(std::numeric_limits<std::int64_t>::min());
        }
    }
    double value = 0;
    // mingw-w64 declares the argument without the const that Windows' own headers have.
    if (FAILED(VarR8FromDec(const_cast<DECIMAL*>(&decimal), &value))) CannotConvert(VT_DECIMAL);
    return Value::Float(value);
}

// Writes the bytes as hexadecimal text, high digit first: 0A and FF give "0x0AFF", and an empty
// array gives "0x".
Value BytesValue(SAFEARRAY* array) {
    if (array == nullptr || SafeArrayGetDim(array) != 1) CannotConvert(VT_ARRAY | VT_UI1);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    const std::size_t count = upper >= lower ? static_cast<std::size_t>(upper - lower + 1) : 0;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) CannotConvert(VT_ARRAY | VT_UI1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "0x";
    text.reserve(2 + 2 * count);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    SafeArrayUnaccessData(array);
    return Value::Text(std::move(text));
}

}  // namespace

// In an Automation date before day 0 the fraction still counts forward from midnight, although the
// number is negative. This returns a continuous count instead: -1.25 means 6:00 on day -1, so
// trunc gives -1, the fraction 0.25 is added, and the result is -0.75. Dates from 0 on are
// returned unchanged.
double DaysFromAutomationDate(DATE date) {
    if (!(date < 0)) return date;
    const double day = std::trunc(date);
    return day + (day - date);
}

// Converts by the cell's own type, without knowing the column; fitting the value to the column is
// left to the caller.
Value ValueFromVariant(const VARIANT& variant) {
    switch (V_VT(&variant)) {
        case VT_EMPTY:
        case VT_NULL:
            return Value();
        case VT_ERROR:
            // This particular error code is how Automation marks an omitted argument, so it counts
            // as no value; other error codes are refused.
            if (V_ERROR(&variant) == DISP_E_PARAMNOTFOUND) return Value();
            CannotConvert(VT_ERROR);
        case VT_I1:
            return Value::Integer(V_I1(&variant));
        case VT_I2:
            return Value::Integer(V_I2(&variant));
        case VT_I4:
            return Value::Integer(V_I4(&variant));
        case VT_INT:
            return Value::Integer(V_INT(&variant));
        case VT_I8:
            return Value::Integer(V_I8(&variant));
        case VT_UI1:
            return Value::Integer(V_UI1(&variant));
        case VT_UI2:
            return Value::Integer(V_UI2(&variant));
        case VT_UI4:
            return Value::Integer(V_UI4(&variant));
        case VT_UINT:
            return Value::Integer(V_UINT(&variant));
        case VT_UI8: {
            const ULONGLONG value = V_UI8(&variant);
            // Values above 2^63 - 1 do not fit int64 and become a double, which may round them.
            if (value > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
                return Value::Float(static_cast<double>(value));
            return Value::Integer(static_cast<std::int64_t>(value));
        }
        case VT_BOOL:
            // VARIANT_TRUE is -1, so the value is normalized to 1 instead of being passed on as a
            // number.
            return Value::Integer(V_BOOL(&variant) != VARIANT_FALSE ? 1 : 0);
        case VT_R4:
            return Value::Float(V_R4(&variant));
        case VT_R8:
            return Value::Float(V_R8(&variant));
        case VT_CY:
            // Currency is an integer counting ten-thousandths: 123450 stands for 12.345.
            return Value::Float(static_cast<double>(V_CY(&variant).int64) / 10000.0);
        case VT_DECIMAL:
            return DecimalValue(V_DECIMAL(&variant));
        case VT_DATE:
            return Value::DateTime(DaysFromAutomationDate(V_DATE(&variant)));
        case VT_BSTR: {
            const BSTR text = V_BSTR(&variant);
            return Value::Text(Utf8FromWide(text, text ? SysStringLen(text) : 0));
        }
        case VT_ARRAY | VT_UI1:
            return BytesValue(V_ARRAY(&variant));
        default:
            break;
    }
    // Other types go through Automation's own conversion to text. The invariant locale keeps the
    // result, such as its decimal separator, independent of the user's settings.
    ScopedVariant text;
    if (FAILED(VariantChangeTypeEx(text.Out(), const_cast<VARIANT*>(&variant), LOCALE_INVARIANT, 0,
                                   VT_BSTR)) ||
        V_VT(&text.Get()) != VT_BSTR) {
        CannotConvert(V_VT(&variant));
    }
    const BSTR converted = V_BSTR(&text.Get());
    return Value::Text(Utf8FromWide(converted, converted ? SysStringLen(converted) : 0));
}

// The result decides how a column is stored, and types it does not know become Unknown.
FieldType FieldTypeFromAdo(int adoType, int precision, int numericScale) {
    switch (adoType) {
        case kTinyInt:
        case kSmallInt:
        case kInteger:
        case kBigInt:
        case kUnsignedTinyInt:
        case kUnsignedSmallInt:
        case kUnsignedInt:
        case kUnsignedBigInt:
        case kBoolean:
            return FieldType::Integer;
        case kDecimal:
        case kNumeric:
        case kVarNumeric:
            // Any number of 18 digits fits int64, whose maximum has 19, so numeric(18,0) becomes
            // Integer while numeric(19,0) and numeric(10,2) become Float. A precision of 0, left
            // when the provider does not tell it, also gives Float.
            return numericScale == 0 && precision > 0 && precision <= 18 ? FieldType::Integer
                                                                         : FieldType::Float;
        case kSingle:
        case kDouble:
        case kCurrency:
            return FieldType::Float;
        case kDate:
        case kDbDate:
        case kDbTime:
        case kDbTimeStamp:
        case kFileTime:
            return FieldType::DateTime;
        default:
            return IsAdoTextType(adoType) ? FieldType::Text : FieldType::Unknown;
    }
}

// Decides both whether a column is Text and whether its defined size is kept. GUID columns count
// as text here.
bool IsAdoTextType(int adoType) {
    switch (adoType) {
        case kBstr:
        case kChar:
        case kWChar:
        case kVarChar:
        case kLongVarChar:
        case kVarWChar:
        case kLongVarWChar:
        case kGuid:
            return true;
        default:
            return false;
    }
}

}  // namespace verlanto
