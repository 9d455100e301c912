"""Runs the GUI tests; a test that fails is run once more on its own.

Clicking through another process's dialogs under Wine depends on timing
that a loaded machine now and then upsets. A test that fails and then passes
is listed as unsteady at the end (look at it); one that fails twice fails
the run.

  python3 tests/gui/run_tests.py
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def failed_ids(result):
    return [test.id() for test, _ in result.failures + result.errors]


def main():
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    suite = loader.discover(HERE, pattern='test_*.py', top_level_dir=HERE)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    first = failed_ids(result)
    if result.wasSuccessful():
        return 0
    if not first:  # nothing to retry (e.g. an error while loading)
        return 1
    print('\n== running the %d failed test(s) once more' % len(first))
    try:
        retry = loader.loadTestsFromNames(first)
    except (AttributeError, ImportError, ValueError):  # a module's set-up failed, not a test
        return 1
    again = unittest.TextTestRunner(verbosity=2).run(retry)
    still = set(failed_ids(again))
    unsteady = [t for t in first if t not in still]
    for t in unsteady:
        print('UNSTEADY (failed, then passed): %s' % t)
    for t in first:
        if t in still:
            print('FAILED twice: %s' % t)
    return 0 if again.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
