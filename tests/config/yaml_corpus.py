#!/usr/bin/env python3
"""Configuration documents and how python3-yaml reads them.

Writes one line per document: the verdict, whether python3-yaml's pure-Python loader gives the same
verdict ("same" or "differs"), the document, and what a reader of the configuration file must make of
it; texts are hex-encoded ("-" when empty) and the fields separated by tabs:

  refuse SAME DOC                 the stream is not YAML: the reader must say so
  kind   SAME DOC LINE            YAML, but the root or a known key holds the wrong kind of value: the
                                  node at fault starts on this line
  merge  SAME DOC LINE            YAML, but a merge key of the root mapping (or of a mapping merged
                                  into it) names something other than a mapping or a list of
                                  mappings: the node at fault starts on this line
  ok     SAME DOC TOKEN APP SIGNING-KEY CHANNEL GOROOT PLATFORMS
                                  YAML whose first document decodes to these values; PLATFORMS is the
                                  list's items joined by commas, or "none"

The verdict is that of python3-yaml's libyaml loader: its scanner, parser and composer (what
safe_load runs before it builds Python values) over the whole stream, so syntax errors, undefined
aliases and duplicate anchors are refusals, and only the first document is decoded. The root
mapping's merge keys are applied by the loader's own flatten_mapping, and of a key given more than
once the last value counts, as when the loader builds a dict. Every verdict is checked against what
the loader's yaml.load makes of the document where it loads it (with scalars kept as text): the
program fails when they disagree. The pure-Python loader is stricter about tabs between tokens and
laxer about unknown directives; where it differs, the line says so.
Usage: yaml_corpus.py SEED MUTATIONS_PER_DOCUMENT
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

# Valid files with merge keys or keys given twice, each showing one way to write them.
MERGES = [
    "common: &c\n  channel: beta\ntoken: tok\napp: app_x\nsigning-key: k.pem\n<<: *c\n",
    "a: &a {token: ta, channel: ca}\nb: &b {token: tb, app: ab}\n<<: [*a, *b]\n",
    "base: &base\n  platforms: [linux_amd64]\n  goroot: /opt/go\n!!merge <<: *base\nplatforms:\n  - darwin_arm64\n",
    "'<<': {token: quoted}\n\"<<\": {app: quoted}\ntoken: own\n",
    "one: &one {channel: one}\ntwo: &two {<<: *one, app: two}\n<<: *two\nchannel: own\n",
    "<<: not_a_mapping\ntoken: t\n",
    "<<: [{token: t}, x]\n",
    "token: first\ntoken: ~\nplatforms: [a_b]\nplatforms: [c_d]\n",
    "token: [a]\ntoken: tok\napp: x\napp:\n",
    "{<<: {token: flow, app: fa}, app: own}\n",
    "? <<\n: {token: explicit}\n<<: {token: later}\n",
    "--- &r\ntoken: a\n<<: *r\n<<:\n  - channel: c\n    <<: *r\n",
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


KEYS = TEXT_KEYS + ("platforms",)
# How a merge key may be written, and whether it is one: a quoted or !!str-tagged << is a plain key.
MERGE_KEYS = [("<<", True)] * 6 + [
    ("!!merge <<", True),
    ("!<tag:yaml.org,2002:merge> <<", True),
    ("!!merge other", True),
    ("'<<'", False),
    ('"<<"', False),
    ("!!str <<", False),
]


class Writer:
    """Random configuration documents made of known keys, merge keys and keys given twice."""

    def __init__(self, rng):
        self.rng = rng
        self.n = 0

    def fresh(self):
        self.n += 1
        return self.n

    def value(self, key, kind=None):
        """A one-line value for a key: mostly of the right kind, each text different."""
        rng, n = self.rng, self.fresh()
        if kind is None:
            weights = (15, 20, 55, 10) if key == "platforms" else (62, 20, 10, 8)
            kind = rng.choices(("text", "null", "list", "map"), weights)[0]
        if kind == "text":
            return rng.choice([f"v{n}", f"'v {n}'", f'"v{n}"', f"!!str {n}", f"{n}"])
        if kind == "null":
            return rng.choice(["~", "null", "!!null ''"])
        if kind == "list":
            return rng.choice([f"[p{n}_a, p{n}_b]", "[]", f"[p{n}, ~]", f"[p{n}]"])
        return f"{{m{n}: 1}}"

    def pairs(self, anchors, depth):
        """The entries of a flow mapping to merge: known keys, now and then a merge of its own."""
        out = []
        for _ in range(self.rng.randint(0, 3)):
            key = self.rng.choice(KEYS)
            out.append(f"{key}: {self.value(key)}")
        if depth < 2 and self.rng.random() < 0.3:
            out.insert(self.rng.randrange(len(out) + 1), "<<: " + self.merged(anchors, [], depth + 1))
        return "{" + ", ".join(out) + "}"

    def merged(self, anchors, lists, depth=0):
        """What a merge key names: aliases, flow mappings, lists of them; now and then a wrong kind."""
        rng = self.rng
        alias = lambda: "*" + rng.choice(anchors) if anchors else self.pairs(anchors, depth)
        r = rng.random()
        if r < 0.06:
            return rng.choice(["oops", "~", "[oops]", "[[]]", "[~]", f"[{alias()}, 1]", f"[{alias()}, [{alias()}]]"])
        if r < 0.40:
            return alias()
        if r < 0.60:
            return self.pairs(anchors, depth)
        if r < 0.65 and lists:
            return "*" + rng.choice(lists)
        if r < 0.68:
            return "[]"
        items = [alias() if rng.random() < 0.6 else self.pairs(anchors, depth) for _ in range(rng.randint(1, 3))]
        return "[" + ", ".join(items) + "]"

    def document(self):
        rng = self.rng
        flow = rng.random() < 0.15
        entries = []  # (key, one-line value, or lines of a block value)
        anchors, lists = [], []
        for i in range(rng.randint(0, 3)):
            name = f"m{i}"
            body = self.pairs(anchors, 0)
            if rng.random() < 0.05:  # a mapping that merges itself, through a list
                body = body[:-1] + (", " if body != "{}" else "") + f"<<: [{{app: c{self.fresh()}, <<: *{name}}}]}}"
            entries.append((name, f"&{name} {body}"))
            anchors.append(name)
        if len(anchors) > 1 and rng.random() < 0.3:
            lists.append("l0")
            entries.append(("l0", "&l0 [" + ", ".join("*" + a for a in rng.sample(anchors, 2)) + "]"))
        for _ in range(rng.randint(1, 6)):
            r = rng.random()
            if r < 0.5:
                key = rng.choice(KEYS)
                entries.append((key, self.value(key)))
            elif r < 0.92:
                key = rng.choice(MERGE_KEYS)[0]
                if flow or rng.random() < 0.7:
                    entries.append((key, self.merged(anchors, lists)))
                elif rng.random() < 0.5:  # a block mapping
                    lines = []
                    for _ in range(rng.randint(1, 3)):
                        k = rng.choice(KEYS)
                        lines.append(f"  {k}: {self.value(k)}")
                    if anchors and rng.random() < 0.4:
                        lines.insert(rng.randrange(len(lines) + 1), "  <<: *" + rng.choice(anchors))
                    entries.append((key, lines))
                else:  # a block sequence
                    items = ["*" + a for a in anchors] + [self.pairs(anchors, 1)]
                    entries.append((key, ["  - " + i for i in rng.sample(items, rng.randint(1, len(items)))]))
            else:
                entries.append((f"x{self.fresh()}", "1"))
        if flow:
            return "{" + ", ".join(f"{k}: {v}" for k, v in entries) + "}\n"
        out = []
        for k, v in entries:
            if isinstance(v, list):
                out.append(f"{k}:\n" + "\n".join(v) + "\n")
            elif k == "<<" and rng.random() < 0.05:
                out.append(f"? <<\n: {v}\n")
            else:
                out.append(f"{k}: {v}\n")
        head = ""
        if rng.random() < 0.03:  # the root merging itself
            head = "--- &root\n"
            out.insert(rng.randrange(len(out) + 1), "<<: *root\n")
        return head + "".join(out)


def generated(rng, count):
    """Every key given twice with each kind of value after each, and `count` random documents."""
    w = Writer(rng)
    kinds = ("text", "null", "list", "map")
    docs = []
    for key in KEYS:
        for a in kinds:
            for b in kinds:
                first, second = w.value(key, a), w.value(key, b)
                docs.append(f"{key}: {first}\nother: 1\n{key}: {second}\n")
                docs.append(f"{{{key}: {first}, {key}: {second}}}\n")
                docs.append(f"{key}:\n  - p\n{key}: {second}\n{key}: {first}\n")
    docs += [w.document() for _ in range(count)]
    return docs


def corpus(seed, mutations):
    rng = random.Random(seed)
    seen = set()
    out = []

    def add(doc):
        if doc not in seen:
            seen.add(doc)
            out.append(doc)

    files = [d.encode("latin-1" if "\xff" in d else "utf-8") for d in BASES + MERGES + BROKEN]
    for doc in files:
        add(doc)
    for doc in generated(rng, 3000):
        add(doc.encode())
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
    """The record a reader of the configuration file makes of a document whose merge keys are
    applied: ("ok", fields, platforms), or ("kind", line) with the line where the node at fault
    starts. Of a key given more than once only the last value is read."""
    fields = {k: "" for k in TEXT_KEYS}
    platforms = []
    if root is None or is_null(root):
        return "ok", fields, platforms
    if not isinstance(root, yaml.MappingNode):
        return "kind", root.start_mark.line + 1
    pairs = [(k, v) for k, v in root.value if isinstance(k, yaml.ScalarNode) and not is_null(k)]
    last = {k.value: i for i, (k, _) in enumerate(pairs)}
    for i, (key, value) in enumerate(pairs):
        if last[key.value] != i:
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
    root = nodes[0] if nodes else None
    if isinstance(root, yaml.MappingNode):
        try:
            loader("").flatten_mapping(root)
        except yaml.constructor.ConstructorError as e:
            return "merge", e.problem_mark.line + 1
        except RecursionError:
            return None
    return decode(root)


class TextLoader(yaml.CSafeLoader):
    """python3-yaml's libyaml loader, keeping every scalar but a null as its text."""


for _tag in ("bool", "int", "float", "timestamp", "binary"):
    TextLoader.add_constructor("tag:yaml.org,2002:" + _tag, lambda loader, node: node.value)


def loaded(data):
    """What the configuration holds by the values that yaml.load built: as decode() says it."""
    fields = {k: "" for k in TEXT_KEYS}
    if data is None:
        return "ok", fields, []
    if not isinstance(data, dict):
        return ("kind",)
    for k in TEXT_KEYS:
        v = data.get(k)
        if not (v is None or isinstance(v, str)):
            return ("kind",)
        fields[k] = v or ""
    platforms = data.get("platforms") or []
    if not isinstance(platforms, list) or not all(p is None or isinstance(p, str) for p in platforms):
        return ("kind",)
    return "ok", fields, [p or "" for p in platforms]


def load_disagrees(doc, v):
    """Why the verdict does not fit the values yaml.load builds of the document, or None; nothing
    when it cannot build them (a value that it has no constructor for, a key it cannot hash)."""
    try:
        docs = list(yaml.load_all(doc, Loader=TextLoader))
    except (yaml.YAMLError, ValueError, TypeError, RecursionError):
        return None
    if v[0] in ("refuse", "merge"):
        return "yaml.load reads it"
    got = loaded(docs[0] if docs else None)
    if v[0] == "kind":
        return None if got[0] == "kind" else "yaml.load reads %r" % (got,)
    return None if got == v else "yaml.load reads %r" % (got,)


def hexs(s):
    return s.encode().hex() or "-"


def main():
    seed, mutations = int(sys.argv[1]), int(sys.argv[2])
    lines, wrong = [], []
    for doc in corpus(seed, mutations):
        v = verdict(doc, yaml.CSafeLoader)
        if v is None:
            continue
        why = load_disagrees(doc, v)
        if why:
            wrong.append("%r: %r, but %s" % (doc, v, why))
        row = [v[0], "same" if verdict(doc, yaml.SafeLoader) == v else "differs", doc.hex() or "-"]
        if v[0] in ("kind", "merge"):
            row.append(str(v[1]))
        if v[0] == "ok":
            row += [hexs(v[1][k]) for k in TEXT_KEYS]
            row.append(",".join(hexs(p) for p in v[2]) if v[2] else "none")
        lines.append("\t".join(row))
    if wrong:
        sys.stderr.write("verdicts that yaml.load contradicts:\n" + "\n".join(wrong[:20]) + "\n")
        sys.exit(1)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
