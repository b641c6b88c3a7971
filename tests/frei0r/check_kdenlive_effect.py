"""Checks the Kdenlive effect description of the frei0r plugin: well-formed
XML, one parameter per plugin parameter in the plugin's order, and each
number's range, default and conversion to the plugin's 0 to 1 double as the
settings table has them.

Usage: check_kdenlive_effect.py EFFECT.xml PRINT_SETTING_TABLE_PROGRAM
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The plugin's parameters: the first seven settings (allow-larger has none).
PARAMETER_COUNT = 7
UNBOUNDED = (-2**31, 2**31 - 1)


def settings(program):
    rows = []
    for line in subprocess.run([program], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        option, kind, default, emin, emax, dmin, dmax, help_text = line.split("\t")
        rows.append(dict(option=option, kind=kind, default=int(default),
                         engine=(int(emin), int(emax)), dialog=(int(dmin), int(dmax)),
                         help=help_text))
    return rows[:PARAMETER_COUNT]


def number(element, attribute, fallback=None):
    text = element.get(attribute)
    if text is None:
        if fallback is None:
            raise AssertionError(f"{element.get('name')}: no {attribute}")
        return fallback
    return float(text)


def check(effect_path, program):
    problems = []
    effect = ElementTree.parse(effect_path).getroot()
    if effect.tag != "effect" or effect.get("tag") != "frei0r.pelk" \
            or effect.get("id") != "frei0r.pelk":
        problems.append("the root must be <effect tag=\"frei0r.pelk\" id=\"frei0r.pelk\">")
    for child in ("name", "description", "author"):
        if not (effect.findtext(child) or "").strip():
            problems.append(f"the effect has no {child}")
    parameters = effect.findall("parameter")
    rows = settings(program)
    if [p.get("name") for p in parameters] != [row["option"] for row in rows]:
        problems.append("parameters " + str([p.get("name") for p in parameters]) +
                        ", expected " + str([row["option"] for row in rows]))
        return problems
    for parameter, row in zip(parameters, rows):
        name = row["option"]
        if not (parameter.findtext("name") or "").strip():
            problems.append(f"{name}: no shown name")
        if (parameter.findtext("comment") or "").strip() != row["help"]:
            problems.append(f"{name}: the comment is not the setting's help text")
        default = number(parameter, "default")
        if default != row["default"]:
            problems.append(f"{name}: default {default}, the filter's is {row['default']}")
        if row["kind"] == "switch":
            if parameter.get("type") != "bool":
                problems.append(f"{name}: a switch must be a bool")
            continue
        if parameter.get("type") != "constant":
            problems.append(f"{name}: a number must be a constant")
        # The engine's range where it has one, else the dialog's.
        low, high = row["engine"] if row["engine"] != UNBOUNDED else row["dialog"]
        shown = (number(parameter, "min"), number(parameter, "max"))
        if shown != (low, high):
            problems.append(f"{name}: range {shown}, expected {(low, high)}")
        factor = number(parameter, "factor", 1.0)
        offset = number(parameter, "offset", 0.0)
        # Kdenlive hands MLT (shown - offset) / factor, which must be the
        # plugin's (value - min) / (max - min) for every value.
        if factor != high - low or offset != low:
            problems.append(f"{name}: factor {factor} and offset {offset} do not map "
                            f"{low}..{high} onto 0..1")
    return problems


def main():
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
