#!/usr/bin/python3
"""Turns the RFC 4408 SPF test suite (YAML) into lines the SPF suite test
reads: the answers each scenario's DNS zone gives, and its tests.

  SCENARIO <index>
  ANSWER <name> <type> TIMEOUT
  ANSWER <name> <type> <value>[,<value>...]
  TEST <id> <helo> <ip> <mailfrom> <result>[,<result>...]

Names, texts and values are hexadecimal UTF-8 (a TXT value's strings are
joined by "|" before encoding each one); MX values are
"<preference>:<exchange>". The answers follow the suite's own driver: a
name's SPF records count as TXT records when it has no TXT record, "NONE"
is no record, and "TIMEOUT" times out every type not answered before it.
"""
import gzip
import sys

import yaml

TYPES = ("TXT", "A", "AAAA", "MX", "PTR")


def hexs(text):
    return str(text).encode("utf-8").hex() or "-"


def records(data):
    out, generated, has_txt = [], [], False
    for item in data:
        if not isinstance(item, dict):
            out.append(item)
            continue
        for kind, value in item.items():
            if kind in ("TXT", "SPF") and isinstance(value, str):
                value = (value,)
            if kind == "TXT":
                has_txt = True
            elif kind == "SPF":
                generated.append(("TXT", value))
            if value != ("NONE",):
                out.append((kind, value))
    if not has_txt:
        out.extend(generated)
    return out


def answers(recs, qtype):
    values, timeout = [], True
    for rec in recs:
        if rec == "TIMEOUT":
            return "TIMEOUT" if timeout else values
        kind, value = rec
        if kind == qtype:
            timeout = False
            values.append(value)
    return values


def encode(qtype, value):
    if qtype == "TXT":
        return "|".join(hexs(piece) for piece in value)
    if qtype == "MX":
        return "%d:%s" % (value[0], hexs(value[1]))
    return hexs(value)


def main():
    path = sys.argv[1]
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        docs = list(yaml.safe_load_all(f))
    for index, doc in enumerate(docs):
        print("SCENARIO %d" % index)
        for name, data in (doc.get("zonedata") or {}).items():
            recs = records(data)
            for qtype in TYPES:
                got = answers(recs, qtype)
                if got == "TIMEOUT":
                    print("ANSWER %s %s TIMEOUT" % (hexs(name.lower()), qtype))
                elif got:
                    print("ANSWER %s %s %s" % (hexs(name.lower()), qtype, ",".join(encode(qtype, v) for v in got)))
        for test_id, test in doc["tests"].items():
            result = test["result"]
            if isinstance(result, str):
                result = [result]
            print("TEST %s %s %s %s %s" % (test_id, hexs(test.get("helo", "")), test["host"],
                                           hexs(test.get("mailfrom", "")), ",".join(result)))


if __name__ == "__main__":
    main()
