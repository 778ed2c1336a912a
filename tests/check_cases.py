"""The frame the tests' check scripts share: one case a run, named on the command
line, in a work directory made afresh; FAILED or SKIPPED with the reason."""
import argparse
import os
import shutil


class Failure(Exception):
    """A check that did not hold."""


class Skipped(Exception):
    """A case that this machine cannot run."""


def case_arguments(cases, paths, more=None):
    """The command line: the case, --work, a --NAME for each of `paths` (NAME: whether it
    is required), made absolute, and what `more(parser)` adds."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--work", required=True)
    for name, required in paths.items():
        parser.add_argument("--" + name.replace("_", "-"), dest=name, required=required)
    if more:
        more(parser)
    args = parser.parse_args()
    make_absolute(args, *paths)
    return args


def make_absolute(args, *names):
    """The paths among `names` that were given, absolute: a case may change directory."""
    for name in names:
        if getattr(args, name, None):
            setattr(args, name, os.path.abspath(getattr(args, name)))


def run_case(cases, args):
    """Runs cases[args.case] in a fresh args.work; the exit status."""
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        cases[args.case](args)
    except Skipped as skipped:
        print("SKIPPED: %s" % skipped)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    return 0


def check(condition, message):
    if not condition:
        raise Failure(message)
