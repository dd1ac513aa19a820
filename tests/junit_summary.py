#!/usr/bin/env python3
"""Prints a JUnit XML report in short: the counts of the whole, then each suite with its counts and
cycles property, then each case as "pass NAME" or "fail NAME | TYPE | MESSAGE". Counts that do not
agree with the cases inside, or a failure whose text is not its message, are printed as errors."""
import sys
import xml.etree.ElementTree as ET

COUNTS = ("tests", "failures", "errors", "skipped")


def counts(element):
    return " ".join(f"{name}={element.get(name)}" for name in COUNTS)


def main(path):
    root = ET.parse(path).getroot()
    if root.tag != "testsuites":
        print(f"error: the root is {root.tag}")
    print(f"testsuites {counts(root)}")
    all_cases = all_failures = 0
    for suite in root.findall("testsuite"):
        cases = suite.findall("testcase")
        failures = [c for c in cases if c.find("failure") is not None]
        all_cases += len(cases)
        all_failures += len(failures)
        if int(suite.get("tests")) != len(cases) or int(suite.get("failures")) != len(failures):
            print(f"error: the counts of {suite.get('name')} do not agree with its cases")
        props = {p.get("name"): p.get("value") for p in suite.findall("properties/property")}
        if "simulated_seconds" not in props:
            print("error: no simulated_seconds property")
        print(f"testsuite {suite.get('name')} {counts(suite)} cycles={props.get('cycles')}")
        for case in cases:
            if case.get("classname") != suite.get("name") or case.get("time") is None:
                print(f"error: classname or time of {case.get('name')}")
            failure = case.find("failure")
            if failure is None:
                print(f"  pass {case.get('name')}")
                continue
            if failure.text != failure.get("message"):
                print(f"error: the failure text of {case.get('name')} is not its message")
            print(f"  fail {case.get('name')} | {failure.get('type')} | {failure.get('message')}")
    if int(root.get("tests")) != all_cases or int(root.get("failures")) != all_failures:
        print("error: the counts of testsuites do not agree with the suites")


if __name__ == "__main__":
    main(sys.argv[1])
