"""Checks the Kdenlive effect description of the frei0r plugin: well-formed
XML, one parameter per plugin parameter in the plugin's order, each with the
setting's help text, and for each number every value of the setting's range
on offer, each reaching the plugin as that value, and the default as the
filter's. Kdenlive hands MLT a list entry's paramlist value, or a constant's
shown value divided by its factor; its default is already that value.

Usage: check_kdenlive_effect.py EFFECT.xml PRINT_SETTING_TABLE_PROGRAM
"""
import math
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The plugin's parameters for the settings: the first seven (allow-larger has
# none). Its eighth, the string preset, is not offered in Kdenlive, which
# sets every parameter on every frame: the preset would override the sliders.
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


def mapped(x, low, high):
    """The setting the plugin makes of the double x."""
    x = min(max(x, 0.0), 1.0)
    return low + math.floor(x * (high - low) + 0.5)


def shown_values(parameter, name, problems):
    """(shown value, the double Kdenlive hands MLT for it) for every choice,
    and the double of the default."""
    kind = parameter.get("type")
    default = float(parameter.get("default", "nan"))
    if kind == "list":
        values = parameter.get("paramlist", "").split(";")
        labels = (parameter.findtext("paramlistdisplay") or "").split(",")
        if len(values) != len(labels):
            problems.append(f"{name}: {len(values)} values but {len(labels)} labels")
            return [], default
        if parameter.get("default") not in values:
            problems.append(f"{name}: the default is none of the list's values")
        return [(int(label), float(value)) for label, value in zip(labels, values)], default
    if kind == "constant":
        factor = float(parameter.get("factor", "1"))
        low, high = int(parameter.get("min")), int(parameter.get("max"))
        return [(shown, shown / factor) for shown in range(low, high + 1)], default
    problems.append(f"{name}: a number must be a list or a constant, not {kind}")
    return [], default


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
        if row["kind"] == "switch":
            if parameter.get("type") != "bool":
                problems.append(f"{name}: a switch must be a bool")
            if parameter.get("default") != str(row["default"]):
                problems.append(f"{name}: default {parameter.get('default')}, "
                                f"the filter's is {row['default']}")
            continue
        # The engine's range where it has one, else the dialog's.
        low, high = row["engine"] if row["engine"] != UNBOUNDED else row["dialog"]
        choices, default = shown_values(parameter, name, problems)
        if [shown for shown, _ in choices] != list(range(low, high + 1)):
            problems.append(f"{name}: the choices are not every value from {low} to {high}")
        wrong = [(shown, mapped(value, low, high)) for shown, value in choices
                 if mapped(value, low, high) != shown]
        if wrong:
            problems.append(f"{name}: {len(wrong)} choices reach the plugin as other values, "
                            f"the first {wrong[0][0]} as {wrong[0][1]}")
        if math.isnan(default) or mapped(default, low, high) != row["default"]:
            problems.append(f"{name}: the default reaches the plugin as "
                            f"{parameter.get('default')}, the filter's is {row['default']}")
    return problems


def main():
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
