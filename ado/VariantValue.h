#pragma once

#include <windows.h>
#include <oleauto.h>

#include "datasource/Value.h"

namespace verlanto {

// An Automation DATE as the access layer's days since 1899-12-30: before that day the
// DATE's whole part counts days back while its fraction still counts the time of day
// forward (-1.25 is 1899-12-29 06:00), where the access layer's days run on one line
// (-0.75).
double DaysFromAutomationDate(DATE date);

// A VARIANT as the provider delivered it, as the access layer's value:
//   empty, null, missing argument           -> null
//   I1, I2, I4, I8, INT, UI1, UI2, UI4, UINT -> integer; UI8 too unless beyond int64
//   BOOL                                    -> integer 1 or 0 (what SQL Server's bit holds)
//   R4, R8, CY, DECIMAL with a scale        -> float (CY's fixed four places, DECIMAL by
//                                              oleaut32's own conversion)
//   DECIMAL without a scale that fits int64 -> integer
//   DATE                                    -> date-time
//   BSTR                                    -> text, UTF-8
//   array of bytes (binary columns)         -> text "0x" and two hex digits per byte
//   anything else oleaut32 can turn into a text -> that text
// Throws EVariantError naming the VARTYPE for a variant that cannot be converted.
Value ValueFromVariant(const VARIANT& variant);

// The access layer's type of an ADO column (DataTypeEnum), given its precision and
// scale; DECIMAL and NUMERIC without a scale and with at most 18 digits are integers.
FieldType FieldTypeFromAdo(int adoType, int precision, int numericScale);
bool IsAdoTextType(int adoType);

}  // namespace verlanto
