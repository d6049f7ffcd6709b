"""Reads the first sheet of a workbook the way a strict reader of the file format does
(openpyxl refuses a workbook whose numbers are not in the format's syntax) and prints
its rows as JSON lists, one line per row, each cell as [kind, value]:
"n" a number, "d" a date-time as days since 1899-12-30, "s" a text, "" an empty cell.
The exit status is not 0 when the workbook cannot be read."""
import datetime
import json
import sys

import openpyxl

EPOCH = datetime.datetime(1899, 12, 30)


def cell_entry(value):
    if value is None:
        return ["", ""]
    if isinstance(value, datetime.datetime):
        return ["d", (value - EPOCH) / datetime.timedelta(days=1)]
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return ["n", float(value)]
    return ["s", str(value)]


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    # Touch the column widths too: they are numbers of the file as well.
    for dimension in sheet.column_dimensions.values():
        float(dimension.width)
    for row in sheet.iter_rows():
        print(json.dumps([cell_entry(cell.value) for cell in row]))


if __name__ == "__main__":
    main()
