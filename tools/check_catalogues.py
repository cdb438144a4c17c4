#!/usr/bin/env python3
"""Checks the translation catalogues against the sources:

  tools/check_catalogues.py SOURCE_DIR BUILT_TEMPLATE

- po/quendal.pot holds exactly the texts that xgettext collects from the sources now (the
  build's template), so translators work from what the program shows;
- every catalogue named in po/LINGUAS translates every one of them, with nothing fuzzy, and
  keeps each "{name}" placeholder of the English text (a lost one would show a blank in the
  window, a misspelt one the braces).

Names each problem on its own line; exits 1 when there is any.
"""

import re
import subprocess
import sys
from pathlib import Path


def messages(path):
    """(context, msgid) -> list of msgstr forms, read with msgcat's own parser into one form."""
    text = subprocess.run(["msgcat", "--no-wrap", "--no-location", "--sort-output", str(path)],
                          check=True, capture_output=True, text=True).stdout
    found, fuzzy = {}, set()
    for block in text.split("\n\n"):
        fields, flags, key = {}, "", None
        for line in block.splitlines():
            if line.startswith("#,"):
                flags = line
                continue
            match = re.match(r'^(msgctxt|msgid|msgid_plural|msgstr(?:\[\d+\])?) "(.*)"$', line)
            if match:
                key = match.group(1)
                fields[key] = match.group(2)
            elif line.startswith('"') and key:
                fields[key] += line[1:-1]
        if "msgid" not in fields or fields["msgid"] == "":
            continue
        name = (fields.get("msgctxt"), fields["msgid"], fields.get("msgid_plural"))
        found[name] = [value for field, value in sorted(fields.items()) if field.startswith("msgstr")]
        if "fuzzy" in flags:
            fuzzy.add(name)
    return found, fuzzy


def placeholders(text):
    return sorted(re.findall(r"\{[a-z_]+\}", text))


def main():
    source, built = Path(sys.argv[1]), Path(sys.argv[2])
    problems = []
    current, _ = messages(built)
    kept, _ = messages(source / "po" / "quendal.pot")
    for name in sorted(set(current) - set(kept), key=str):
        problems.append(f"po/quendal.pot lacks {name[1]!r}: run the quendal-update-po target")
    for name in sorted(set(kept) - set(current), key=str):
        problems.append(f"po/quendal.pot still has {name[1]!r}, which no source uses any more")

    languages = [line.strip() for line in (source / "po" / "LINGUAS").read_text().splitlines()
                 if line.strip() and not line.startswith("#")]
    for language in languages:
        translated, fuzzy = messages(source / "po" / f"{language}.po")
        for name in sorted(current, key=str):
            forms = translated.get(name)
            if not forms or not all(forms):
                problems.append(f"po/{language}.po does not translate {name[1]!r}")
            elif name in fuzzy:
                problems.append(f"po/{language}.po has a fuzzy translation of {name[1]!r}")
            else:
                for form in forms:
                    if placeholders(form) != placeholders(name[1]):
                        problems.append(f"po/{language}.po: {form!r} does not keep the placeholders of {name[1]!r}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
