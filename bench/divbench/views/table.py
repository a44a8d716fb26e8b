"""The one table of every view: columns, each with its heading, its side and
how it writes a value, and rows of values (numbers, None, text), which it
formats last. The same rows make a terminal's table, columns two spaces
apart, or a Markdown one. A row shorter than the columns ends in a note
about the row: on a terminal it runs on past the columns it leaves empty,
and in Markdown it stands in the last column, with "-" in those before."""

from typing import Callable, NamedTuple


def as_text(value):
    return "-" if value is None else str(value)


class Column(NamedTuple):
    title: str
    align: str = "left"    # "left", "right" or "centre"
    show: Callable = as_text


class Table:
    def __init__(self, *columns):
        self.columns = columns

    def cells(self, row):
        """A row's values as text, each as its column writes it; a short
        row's note as it is."""
        row = list(row)
        if len(row) == len(self.columns):
            return [column.show(value) for column, value in zip(self.columns, row)]
        return [column.show(value) for column, value in zip(self.columns, row[:-1])] + [
            as_text(row[-1])]

    def markdown(self, rows):
        rule = {"left": "---", "right": "---:", "centre": ":---:"}
        lines = [line([c.title for c in self.columns]),
                 "|" + "|".join(rule[c.align] for c in self.columns) + "|"]
        for row in rows:
            cells = self.cells(row)
            if len(row) < len(self.columns):
                cells = cells[:-1] + ["-"] * (len(self.columns) - len(row)) + cells[-1:]
            lines.append(line(cells))
        return lines

    def terminal(self, rows):
        """The rows under their headings, each column as wide as its widest
        cell (a note sets no width), two spaces apart."""
        every = [[c.title for c in self.columns]] + [self.cells(row) for row in rows]
        whole = [cells for cells in every if len(cells) == len(self.columns)]
        widths = [max(len(cells[k]) for cells in whole) for k in range(len(self.columns))]
        lines = []
        for cells in every:
            # A note, the last cell of a short row, runs on as it is.
            note = len(cells) < len(self.columns)
            laid = [cell if note and k == len(cells) - 1
                    else place(cell, widths[k], self.columns[k].align)
                    for k, cell in enumerate(cells)]
            lines.append("  ".join(laid).rstrip())
        return lines


def place(cell, width, align):
    return {"left": cell.ljust, "right": cell.rjust, "centre": cell.center}[align](width)


def line(cells):
    return "| " + " | ".join(cells) + " |"
