#!/usr/bin/env python3
"""Configuration documents and how python3-yaml reads them.

Writes one line per document: the verdict, whether python3-yaml's pure-Python loader gives the same
verdict ("same" or "differs"), the document, and what a reader of the configuration file must make of
it; texts are hex-encoded ("-" when empty) and the fields separated by tabs:

  refuse SAME DOC                 the stream is not YAML: the reader must say so
  kind   SAME DOC LINE            YAML, but the root or a known key holds the wrong kind of value: the
                                  node at fault starts on this line
  ok     SAME DOC TOKEN APP SIGNING-KEY CHANNEL GOROOT PLATFORMS
                                  YAML whose first document decodes to these values; PLATFORMS is the
                                  list's items joined by commas, or "none"

The verdict is that of python3-yaml's libyaml loader: its scanner, parser and composer (what
safe_load runs before it builds Python values) over the whole stream, so syntax errors, undefined
aliases and duplicate anchors are refusals, and only the first document is decoded. The pure-Python
loader is stricter about tabs between tokens and laxer about unknown directives; where it differs,
the line says so. Usage: yaml_corpus.py SEED MUTATIONS_PER_DOCUMENT
"""
import random
import sys

import yaml

NULL_TAG = "tag:yaml.org,2002:null"
TEXT_KEYS = ("token", "app", "signing-key", "channel", "goroot")

# Valid files, each showing styles a person writes.
BASES = [
    "token: tok_good\napp: app_x\nsigning-key: /keys/arvolen.key\nchannel: stable\n",
    "app: app_x\nsigning-key: K\ntoken: \"tok_good\"\n",
    "token: 'it''s'\napp: \"a\\tb\\u00e9\\x41\\\\\"\nchannel: ''\ngoroot: \"\"\n",
    "platforms:\n  - linux_amd64\n  - ' windows_386 '\n  - \"darwin_arm64\"\n  -\n  - ~\n",
    "platforms:\n- linux_amd64\n- linux_arm7\ntoken: t\n",
    "platforms: [linux_amd64, 'windows_386', \"linux_arm5\"]\napp: a # trailing comment\n",
    "# leading comment\n---\ntoken: tok\nchannel: beta\n...\n",
    "token: |\n  line one\n  line two\napp: >\n  folded\n  text\n\n  kept\nchannel: |-\n  stripped\n",
    "token: a plain\n  text over\n  three lines\napp: x:y\nchannel: http://host/path#frag\n",
    "base: &b app_anchor\napp: *b\nlist: &l [linux_amd64, darwin_amd64]\nplatforms: *l\n",
    "unknown:\n  nested:\n    - {a: 1, b: [2, 3]}\n    - ? complex\n      : key\ntoken: t\n",
    "token: ~\napp: null\nchannel:\ngoroot: NULL\nsigning-key: \"null\"\n",
    "{token: flow, app: \"q\", platforms: [a_b, c_d], goroot: /opt/go}\n",
    "%YAML 1.1\n---\ntoken: directive\n",
    "token: !!str 123\napp: 0x1F\nchannel: yes\ngoroot: 2001-12-14\n",
    "\"token\": quoted key\n'app': single\n? channel\n: explicit\n",
    "token: first\n---\ntoken: second\n",
    "token:   spaced   \napp:\t tabbed value\nchannel: \"multi\n  line\n\n  quoted\"\n",
    "- just\n- a list\n",
    "just a scalar\n",
    "token: [a, b]\n",
    "platforms: linux_amd64\n",
    "platforms:\n  - [nested]\n",
    "token: {a: 1}\n",
    "",
    "# only a comment\n",
    "token: a\r\napp: b\r\n",
    "\ufefftoken: after a byte-order mark\n",
    "token: a\ufeffb\n",
]

# Files that are not YAML, each showing one way to get it wrong.
BROKEN = [
    "app: app_x\nsigning-key: K\ntoken: \"tok_go\n  od\n",
    "token: \"tok_good\napp: app_x\nsigning-key: K\n",
    "token: 'tok_good\napp: app_x\n",
    "token: 'abc",
    "token: \"abc",
    "token: \"abc\\q\"\n",
    "token: [unclosed\n",
    "token: {unclosed: 1\n",
    "platforms: [a, b]]\n",
    "token: a\n  app: b\n",
    "token: a\n app: b\n",
    "token:\n  - a\n - b\n",
    "a:\n\tb: 1\n",
    "\ttoken: a\n",
    "token: a: b\n",
    ": value\nkey\n",
    "token: value\n:\n",
    "app: *undefined\n",
    "a: &x 1\nb: &x 2\n",
    "%YAML 2.0\n---\na: b\n",
    "%FOO\na: b\n",
    "token: ok\n---\ntoken: \"unclosed\n",
    "- a\nb: c\n",
    "key: value\n- item\n",
    "token: |\n text\n  more\nbad\n",
    "token: @reserved\n",
    "token: `reserved\n",
    "token: \"\\xZZ\"\n",
    "token: \x01control\n",
    "token: \xff\xfe\n",  # bytes that are not UTF-8
    "token: a\x00b\n",
    "[a, b\n",
    "{a: [b}\n",
    "? a\n? b\n: c\n  d: e\n",
    "token: &a &b x\n",
    "token: !a !b x\n",
]

ALPHABET = [bytes([c]) for c in b"\"'[]{}:,-#&*!|>%@?\t\n\r ~.\\ab0"] + [b"\n  ", b": ", b"- ", b"  ", b"\xff", b"\xc3", b"\x00", b"\xef\xbb\xbf"]


def mutate(doc, rng):
    """One random edit of the kinds that change how a file parses."""
    if not doc:
        return rng.choice(ALPHABET)
    i = rng.randrange(len(doc) + 1)
    op = rng.randrange(6)
    if op == 0:
        return doc[:i] + rng.choice(ALPHABET) + doc[i:]
    if op == 1:
        return doc[:i] + doc[i + 1 :]
    if op == 2:
        return doc[:i] + rng.choice(ALPHABET) + doc[i + 1 :]
    lines = doc.split(b"\n")
    j = rng.randrange(len(lines))
    if op == 3:
        lines[j] = b" " * rng.randint(1, 3) + lines[j]
    elif op == 4:
        lines[j] = lines[j].lstrip(b" ")
    else:
        k = rng.randrange(len(lines))
        lines[j], lines[k] = lines[k], lines[j]
    return b"\n".join(lines)


def corpus(seed, mutations):
    rng = random.Random(seed)
    seen = set()
    out = []

    def add(doc):
        if doc not in seen:
            seen.add(doc)
            out.append(doc)

    files = [d.encode("latin-1" if "\xff" in d else "utf-8") for d in BASES + BROKEN]
    for doc in files:
        add(doc)
    for doc in files[: len(BASES)]:
        for n in range(len(doc)):
            add(doc[:n])
    for doc in files:
        for _ in range(mutations):
            m = doc
            for _ in range(rng.randint(1, 3)):
                m = mutate(m, rng)
            add(m)
    return out


def is_null(node):
    return isinstance(node, yaml.ScalarNode) and node.tag == NULL_TAG


def text(node):
    """The text a key holds, None for null, or False for a value of another kind."""
    if is_null(node):
        return None
    if isinstance(node, yaml.ScalarNode):
        return node.value
    return False


def decode(root):
    """The record a reader of the configuration file makes of a document: ("ok", fields, platforms),
    or ("kind", line) with the line where the node at fault starts."""
    fields = {k: "" for k in TEXT_KEYS}
    platforms = []
    if root is None or is_null(root):
        return "ok", fields, platforms
    if not isinstance(root, yaml.MappingNode):
        return "kind", root.start_mark.line + 1
    for key, value in root.value:
        if not isinstance(key, yaml.ScalarNode) or is_null(key):
            continue
        if key.value in TEXT_KEYS:
            t = text(value)
            if t is False:
                return "kind", value.start_mark.line + 1
            if t is not None:
                fields[key.value] = t
        elif key.value == "platforms":
            if is_null(value):
                continue
            if not isinstance(value, yaml.SequenceNode):
                return "kind", value.start_mark.line + 1
            for item in value.value:
                t = text(item)
                if t is False:
                    return "kind", item.start_mark.line + 1
                platforms.append(t or "")
    return "ok", fields, platforms


def verdict(doc, loader):
    try:
        nodes = list(yaml.compose_all(doc, Loader=loader))
    except yaml.YAMLError:
        return ("refuse",)
    except RecursionError:
        return None
    return decode(nodes[0] if nodes else None)


def hexs(s):
    return s.encode().hex() or "-"


def main():
    seed, mutations = int(sys.argv[1]), int(sys.argv[2])
    lines = []
    for doc in corpus(seed, mutations):
        v = verdict(doc, yaml.CSafeLoader)
        if v is None:
            continue
        row = [v[0], "same" if verdict(doc, yaml.SafeLoader) == v else "differs", doc.hex() or "-"]
        if v[0] == "kind":
            row.append(str(v[1]))
        if v[0] == "ok":
            row += [hexs(v[1][k]) for k in TEXT_KEYS]
            row.append(",".join(hexs(p) for p in v[2]) if v[2] else "none")
        lines.append("\t".join(row))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
