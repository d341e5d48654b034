#!/usr/bin/env python3
# Writes the example door's screens and configuration files (CP437 bytes,
# CR LF line ends). The generated files are committed; run this again only
# after changing a screen here.
import os

ESC = "\x1b"
HERE = os.path.dirname(os.path.abspath(__file__))

# CP437 box drawing and block characters by code.
DTL, DTR, DBL, DBR, DH, DV = 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA
STL, STR_, SBL, SBR, SH, SV = 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3
LIGHT, MEDIUM, DARK, FULL, LOWER, UPPER = 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF


def c(code):
    return chr(code)


def sgr(*params):
    return ESC + "[" + ";".join(str(p) for p in params) + "m"


def goto(row, col):
    return ESC + "[%d;%dH" % (row, col)


def write(name, lines):
    data = "\r\n".join(lines) + "\r\n"
    os.makedirs(os.path.dirname(os.path.join(HERE, name)), exist_ok=True)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data.encode("latin-1"))


def welcome():
    width = 58
    left = 11
    out = [goto(1, 1) + sgr(0)]
    pad = " " * (left - 1)
    out.append(pad + sgr(1, 36, 44) + c(DTL) + c(DH) * width + c(DTR) + sgr(0))
    title = "Welcome to the Tessra display door"
    inner = title.center(width)
    out.append(pad + sgr(1, 36, 44) + c(DV) + sgr(1, 33, 44) + inner + sgr(1, 36, 44) + c(DV) + sgr(0))
    sub = "a small door that shows screens, one after another"
    out.append(pad + sgr(1, 36, 44) + c(DV) + sgr(0, 37, 44) + sub.center(width) + sgr(1, 36, 44) + c(DV) + sgr(0))
    out.append(pad + sgr(1, 36, 44) + c(DBL) + c(DH) * width + c(DBR) + sgr(0))
    out.append("")
    # A shaded bar: light to full blocks in three colours.
    bar = ""
    for colour in (31, 33, 32, 36, 34, 35):
        bar += sgr(0, colour) + c(LIGHT) * 2 + c(MEDIUM) * 2 + c(DARK) * 2 + sgr(1, colour) + c(FULL) * 3
    out.append(pad + bar + sgr(0))
    out.append("")
    # The save/restore pair: remember this place, draw a small panel at the
    # right edge with absolute moves, then come back and go on writing.
    panel = ESC + "[s"
    for i, colour in enumerate((41, 42, 43, 44, 45, 46)):
        panel += goto(8 + i, 70) + sgr(1, 37, colour) + " %d " % (i + 1) + sgr(0)
    panel += ESC + "[u"
    out.append(panel + pad + sgr(0, 37) + c(STL) + c(SH) * 50 + c(STR_))
    rows = [
        ("Screens", "are ANSI or plain ASCII text files"),
        ("Colours", "come from the screen's own sequences"),
        ("Prompt", "follows each screen; any key goes on"),
        ("Paging", "is off for the door's screens"),
    ]
    for label, text in rows:
        line = sgr(1, 33) + label.ljust(9) + sgr(0, 37) + text
        visible = len(label.ljust(9)) + len(text)
        out.append(pad + sgr(0, 37) + c(SV) + " " + line + " " * (49 - visible) + sgr(0, 37) + c(SV))
    out.append(pad + sgr(0, 37) + c(SBL) + c(SH) * 50 + c(SBR))
    out.append("")
    # Half blocks make a two-colour band (each colour over the next one);
    # a cursor-forward move indents it.
    band = ESC + "[10C"
    for colour in range(1, 8):
        band += sgr(0, 30 + colour, 40 + colour % 7 + 1) + c(UPPER) * 4 + c(LOWER) * 4
    out.append(band + sgr(0))
    out.append(ESC + "[10C" + sgr(1, 30) + "Press a key after each screen; the last prompt repeats." + sgr(0))
    out.append("")
    write("WELCOME.ANS", out)


def news():
    lines = [
        "",
        "  NEWS FROM THE BOARD",
        "  -------------------",
        "",
        "  This screen is plain ASCII. Its name in VRM_DSP2.CFG has no",
        "  extension: the door tries the name as written, then .ASC for a",
        "  caller without ANSI (and .ANS first for one with ANSI).",
        "",
        "  * The file areas are open again after the disk change.",
        "  * The message bases were packed on Sunday night.",
        "  * New callers get thirty minutes a day for their first week.",
        "",
        "  Codes in a screen file are shown as written: |15 and @X1E stay",
        "  plain text here, because only the door's own texts are translated.",
        "",
    ]
    write("NEWS.ASC", lines)


def colours():
    out = [goto(1, 1) + sgr(0) + "  " + sgr(1, 37) + "Colour chart" + sgr(0) +
           "   foreground 0..15 on each background", ""]
    digits = "04261537"  # ANSI digit of PC colour 0..7
    for bg in range(8):
        line = "  " + sgr(0, 37) + "bg %d " % bg
        for fg in range(16):
            bright = fg >= 8
            seq = sgr(1 if bright else 0, 30 + int(digits[fg % 8]), 40 + int(digits[bg]))
            line += seq + " %X" % fg
        out.append(line + sgr(0))
    out.append("")
    # Shaded blocks in every foreground colour, then the same blinking.
    line = "  "
    for fg in range(16):
        line += sgr(1 if fg >= 8 else 0, 30 + int(digits[fg % 8])) + c(FULL) + c(DARK) + c(MEDIUM)
    out.append(line + sgr(0))
    line = "  "
    for fg in range(8):
        line += sgr(5, 30 + int(digits[fg])) + c(LOWER) * 3 + c(UPPER) * 3
    out.append(line + sgr(0) + "  (blink)")
    out.append("")
    # A frame drawn with moves: save, draw the right side, restore.
    top = "  " + sgr(0, 32) + c(STL) + c(SH) * 30 + c(STR_)
    out.append(top)
    side = ESC + "[s" + ESC + "[33C" + c(SV) + ESC + "[u"
    out.append(side + "  " + c(SV) + sgr(1, 32) + " drawn with cursor moves      " + sgr(0, 32))
    out.append("  " + c(SBL) + c(SH) * 30 + c(SBR) + sgr(0))
    out.append("")
    write("COLOURS.ANS", out)


def board_screens():
    # The board's own screens, in the display-screen directory the example
    # board configuration names (screens/, beside the door's settings): an
    # ANSI form and a plain one for callers without ANSI.
    texts = {
        "TIMEOUT": (31, "No key for three minutes: the door hangs up. Call again soon."),
        "CHATSTART": (33, "The sysop breaks in for a chat. Esc ends it."),
        "CHATEND": (33, "The chat is over; back to the door."),
        "LOCKOUT": (31, "The sysop has locked you out of this board."),
    }
    for name, (colour, text) in texts.items():
        width = len(text) + 4
        write(os.path.join("screens", name + ".ANS"), [
            "",
            "  " + sgr(1, colour) + c(STL) + c(SH) * width + c(STR_),
            "  " + c(SV) + sgr(1, 37) + "  " + text + "  " + sgr(1, colour) + c(SV),
            "  " + c(SBL) + c(SH) * width + c(SBR) + sgr(0),
        ])
        write(os.path.join("screens", name + ".ASC"), ["", "  " + text])


def configs():
    write("VRM_DSP1.CFG", ["3", "Y", "|15Press any key to continue|07"])
    write("VRM_DSP2.CFG", ["Welcome.ans", "news", "colours.ANS"])


welcome()
news()
colours()
board_screens()
configs()
