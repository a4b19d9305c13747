"""Reads a workbook with xlrd and compares it with an expectations file.

Usage: check_xls.py WORKBOOK EXPECTATIONS

The expectations file is UTF-8 text with tab-separated lines:
  sheet   NAME                 the only worksheet's name
  headers TEXT ...             the text cells of row 0
  size    ROWS COLUMNS         the worksheet's extent
  cell    ROW COLUMN VALUE     a number cell (VALUE a decimal number), "#NUM!" or "blank" (a
                               cell without a value, whether or not the file has a record of it)
Exit status: 0 when everything matches, 1 with a list of differences, 77 when xlrd is missing.
"""
import sys

try:
    import xlrd
except ImportError:
    print("xlrd is not installed for this interpreter (Debian package python3-xlrd)")
    sys.exit(77)

ERROR_NUM = 0x24


def read_expectations(path):
    expected = {"cells": []}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            kind, *fields = line.rstrip("\n").split("\t")
            if kind == "sheet":
                expected["sheet"] = fields[0]
            elif kind == "headers":
                expected["headers"] = fields
            elif kind == "size":
                expected["size"] = (int(fields[0]), int(fields[1]))
            elif kind == "cell":
                expected["cells"].append((int(fields[0]), int(fields[1]), fields[2]))
    return expected


def cell_problem(sheet, row, column, wanted):
    cell = sheet.cell(row, column)
    if wanted == "blank":
        if cell.ctype not in (xlrd.XL_CELL_BLANK, xlrd.XL_CELL_EMPTY):
            return f"cell ({row},{column}): expected blank, found type {cell.ctype} {cell.value!r}"
    elif wanted == "#NUM!":
        if cell.ctype != xlrd.XL_CELL_ERROR or cell.value != ERROR_NUM:
            return f"cell ({row},{column}): expected #NUM!, found type {cell.ctype} {cell.value!r}"
    elif cell.ctype != xlrd.XL_CELL_NUMBER or cell.value != float(wanted):
        return f"cell ({row},{column}): expected number {wanted}, found type {cell.ctype} {cell.value!r}"
    return None


def problems(book, expected):
    names = book.sheet_names()
    if names != [expected["sheet"]]:
        yield f"sheets: expected [{expected['sheet']!r}], found {names!r}"
        return
    sheet = book.sheet_by_index(0)
    size = (sheet.nrows, sheet.ncols)
    if size != expected["size"]:
        yield f"size: expected {expected['size']}, found {size}"
        return
    for column, header in enumerate(expected["headers"]):
        cell = sheet.cell(0, column)
        if cell.ctype != xlrd.XL_CELL_TEXT or cell.value != header:
            yield f"header {column}: expected text {header!r}, found type {cell.ctype} {cell.value!r}"
    for row, column, wanted in expected["cells"]:
        problem = cell_problem(sheet, row, column, wanted)
        if problem:
            yield problem


def main():
    workbook, expectations = sys.argv[1], sys.argv[2]
    # With the formatting read, blank cells are kept as cells and count in the sheet's extent.
    book = xlrd.open_workbook(workbook, formatting_info=True)
    found = list(problems(book, read_expectations(expectations)))
    for problem in found[:20]:
        print(problem)
    if len(found) > 20:
        print(f"... and {len(found) - 20} more")
    sys.exit(1 if found else 0)


main()
