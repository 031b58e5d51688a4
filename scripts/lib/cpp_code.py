"""C++ source read as code only: comments and literals blanked, so that a brace or a call written in
one of them is not taken for code. The build's checks share it."""

import re

# Each kind of text that holds no code, by name. Numbers are read whole so that a digit separator
# (1'000) does not open a character literal.
_KINDS = {
    "comment": r"//(?:[^\n\\]|\\.)*",
    "block": r"/\*.*?\*/",
    "directive": r"^[ \t]*\#(?:[^\n\\]|\\.)*",
    "raw": r"""(?<!\w)(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)\"""",
    "string": r"""(?:(?<!\w)(?:u8|[uUL]))?"(?:[^"\\\n]|\\.)*\"""",
    "character": r"""(?:(?<!\w)(?:u8|[uUL]))?'(?:[^'\\\n]|\\.)*'""",
    "number": r"""(?<![\w.])\.?\d(?:[eEpP][+-]|['\w.])*""",
}


def _pattern(kinds):
    # The look-ahead takes the search quickly past every character none of them can start with.
    return re.compile(r"(?=[/\"'.\d\#uULR]|^[ \t])(?:" + "|".join(_KINDS[k] for k in kinds) + ")", re.S | re.M)


_NOT_CODE = _pattern(_KINDS)
_NOT_CODE_BUT_DIRECTIVES = _pattern([k for k in _KINDS if k != "directive"])


def _blank(match):
    text = match.group(0)
    # A literal leaves a 0 in its place, so that what is left still reads as an expression; every
    # line break stays, so a position still has its line number.
    filler = " " if text[:1] in "/# \t" else " 0 "
    return filler + "\n" * text.count("\n")


def code_only(text, directives=False):
    """text with its comments, literals and numbers blanked; preprocessor lines too unless directives
    is true, when they are read as code."""
    return (_NOT_CODE_BUT_DIRECTIVES if directives else _NOT_CODE).sub(_blank, text)
