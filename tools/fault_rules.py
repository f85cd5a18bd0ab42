# SPDX-License-Identifier: GPL-2.0-or-later
"""Faults made by rule over C++ sources, for tools/plant-faults.

Each source is parsed by libclang (Debian's python3-clang-N, N from
tools/llvm-version) and every place a rule applies becomes one fault: an
edit of the file's text at the offsets libclang gives.  The rules:

  relational   <, <=, >, >=, ==, != each for its neighbour (< for <=, == for !=)
  constant     an integer literal one more and one less
  logical      && for || and back
  negate       the condition of an if, loop or ?: negated
  remove       a statement that calls a function or assigns, left out
  return       a literal, bool or enumerator returned from inside a branch
               (an error path, mostly) changed: 0 and 1 swapped, a number
               to 0, true and false swapped, an enumerator for each other
  swap         two neighbouring call arguments of the same type swapped

A fault is named by its file, its rule, the text before and after and the
source line it stands on, so the name outlives edits elsewhere in the file.
"""
import os
import re
import subprocess
import sys

RELATIONAL = {"<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"], "==": ["!="], "!=": ["=="]}
LOGICAL = {"&&": "||", "||": "&&"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
INTEGER = re.compile(r"^(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)$")


def _cindex():
    try:
        from clang import cindex  # pylint: disable=import-outside-toplevel
    except ImportError:
        # Debian's bindings sit in the system Python's dist-packages, which
        # a virtual environment's or pyenv's python3 does not look in.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            from clang import cindex  # pylint: disable=import-outside-toplevel
        except ImportError:
            sys.exit("plant-faults: libclang's Python bindings are missing (python3-clang-N; tools/deps installs them)")
    if not cindex.Config.loaded:
        here = os.path.dirname(os.path.abspath(__file__))
        version = subprocess.run(["sh", os.path.join(here, "llvm-version")], stdout=subprocess.PIPE,
                                 text=True, check=False).stdout.strip()
        lib = f"/usr/lib/llvm-{version}/lib/libclang-{version}.so.1"
        if version and os.path.exists(lib):
            cindex.Config.set_library_file(lib)
    return cindex


class Fault:
    """One edit of one file: text[start:end] becomes `after`."""

    def __init__(self, path, rule, start, end, after, text):
        self.file, self.rule, self.start, self.end, self.after = path, rule, start, end, after
        self.line = text.count("\n", 0, start) + 1
        line_start = text.rfind("\n", 0, start) + 1
        line_end = text.find("\n", start)
        context = " ".join(text[line_start:line_end if line_end >= 0 else len(text)].split())
        before = " ".join(text[start:end].split())
        self.what = f"{rule}: '{before}' -> '{' '.join(after.split())}' in \"{context}\""
        self.equivalent = None

    def apply(self, text):
        return text[:self.start] + self.after + text[self.end:]


def _format_plus(literal, delta):
    """The literal `delta` away, in its own base and case, or None."""
    m = INTEGER.match(literal)
    if not m:
        return None
    digits, suffix = m.groups()
    value = int(digits, 0) if not (digits.startswith("0") and len(digits) > 1 and digits[1] not in "xX") \
        else int(digits, 8)
    new = value + delta
    if new < 0:
        return "(-1)" if new == -1 and not suffix else None
    if digits[:2] in ("0x", "0X"):
        body = f"{new:0{len(digits) - 2}x}"
        if any(c in "ABCDEF" for c in digits[2:]):
            body = body.upper()
        return digits[:2] + body + suffix
    if digits.startswith("0") and len(digits) > 1:
        return f"0{new:o}" + suffix
    return f"{new}" + suffix


class _Walker:
    def __init__(self, cindex, path, rel, text):
        self.ci, self.K = cindex, cindex.CursorKind
        self.path, self.rel, self.text = path, rel, text
        self.faults = []

    def mine(self, node):
        loc = node.extent.start
        return loc.file is not None and os.path.samefile(loc.file.name, self.path) \
            and node.extent.end.file is not None and os.path.samefile(node.extent.end.file.name, self.path)

    def span(self, node):
        return node.extent.start.offset, node.extent.end.offset

    def add(self, rule, start, end, after):
        if 0 <= start < end <= len(self.text) and self.text[start:end] != after:
            self.faults.append(Fault(self.rel, rule, start, end, after, self.text))

    def walk(self, node, ancestors):
        inside = node.kind == self.K.TRANSLATION_UNIT or self.mine(node)
        if inside and node.kind != self.K.TRANSLATION_UNIT:
            self.visit(node, ancestors)
        for child in node.get_children():
            if child.kind == self.K.TRANSLATION_UNIT or self.mine(child):
                self.walk(child, ancestors + [node])

    def operator(self, node):
        """The operator of a binary node, with its offsets, or None."""
        kids = list(node.get_children())
        if len(kids) != 2:
            return None
        a, b = self.span(kids[0])[1], self.span(kids[1])[0]
        if not 0 <= a <= b:
            return None
        raw = self.text[a:b]
        op = raw.strip()
        if not op or any(c.isalnum() or c in "()/\n" for c in op):
            return None
        lead = len(raw) - len(raw.lstrip())
        return op, a + lead, a + lead + len(op)

    def visit(self, node, ancestors):
        K = self.K
        s, e = self.span(node)
        if node.kind == K.BINARY_OPERATOR:
            found = self.operator(node)
            if found:
                op, a, b = found
                for other in RELATIONAL.get(op, []):
                    self.add("relational", a, b, other)
                if op in LOGICAL:
                    self.add("logical", a, b, LOGICAL[op])
        elif node.kind == K.INTEGER_LITERAL:
            literal = self.text[s:e]
            for delta in (1, -1):
                new = _format_plus(literal, delta)
                if new is not None:
                    self.add("constant", s, e, new)
        elif node.kind in (K.IF_STMT, K.WHILE_STMT, K.CONDITIONAL_OPERATOR):
            kids = list(node.get_children())
            if kids and kids[0].kind.is_expression():
                cs, ce = self.span(kids[0])
                self.add("negate", cs, ce, f"!({self.text[cs:ce]})")
        elif node.kind == K.DO_STMT:
            kids = list(node.get_children())
            if len(kids) == 2 and kids[1].kind.is_expression():
                cs, ce = self.span(kids[1])
                self.add("negate", cs, ce, f"!({self.text[cs:ce]})")
        elif node.kind == K.FOR_STMT:
            cond = self.for_condition(s, e)
            if cond:
                cs, ce = cond
                self.add("negate", cs, ce, f"!({self.text[cs:ce]})")
        elif node.kind == K.RETURN_STMT:
            self.visit_return(node, ancestors)
        elif node.kind == K.CALL_EXPR:
            self.visit_call(node)
        if ancestors and ancestors[-1].kind in (K.COMPOUND_STMT, K.IF_STMT, K.WHILE_STMT, K.FOR_STMT,
                                                K.DO_STMT, K.CXX_FOR_RANGE_STMT) and self.removable(node):
            parent = ancestors[-1]
            # An if's or loop's condition is its child too: only bodies count.
            if parent.kind == K.COMPOUND_STMT or node.hash != list(parent.get_children())[0].hash \
                    or parent.kind == K.DO_STMT:
                self.add("remove", s, e, "(void)0")

    def removable(self, node):
        K = self.K
        if node.kind == K.CALL_EXPR:
            return True
        if node.kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR):
            found = self.operator(node)
            return bool(found) and found[0] in ASSIGNMENTS
        if node.kind == K.UNARY_OPERATOR:
            return self.text[slice(*self.span(node))].strip().startswith(("++", "--")) or \
                self.text[slice(*self.span(node))].strip().endswith(("++", "--"))
        if node.kind in (K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR, K.UNEXPOSED_EXPR):
            return any(self.removable(k) for k in node.get_children())
        return False

    def for_condition(self, s, e):
        body = self.text[s:e]
        open_at = body.find("(")
        if open_at < 0:
            return None
        depth, semis = 0, []
        for i in range(open_at, len(body)):
            c = body[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth == 0:
                    break
            elif c == ";" and depth == 1:
                semis.append(i)
        if len(semis) != 2:
            return None
        raw = body[semis[0] + 1:semis[1]]
        if not raw.strip():
            return None
        lead = len(raw) - len(raw.lstrip())
        return s + semis[0] + 1 + lead, s + semis[0] + 1 + lead + len(raw.strip())

    def visit_return(self, node, ancestors):
        K = self.K
        branches = (K.IF_STMT, K.WHILE_STMT, K.FOR_STMT, K.DO_STMT, K.SWITCH_STMT, K.CASE_STMT,
                    K.CXX_FOR_RANGE_STMT)
        if not any(a.kind in branches for a in ancestors):
            return
        kids = list(node.get_children())
        if len(kids) != 1:
            return
        value = kids[0]
        while value.kind == K.UNEXPOSED_EXPR and len(list(value.get_children())) == 1:
            value = list(value.get_children())[0]
        s, e = self.span(value)
        text = self.text[s:e]
        if value.kind == K.INTEGER_LITERAL or (value.kind == K.UNARY_OPERATOR and re.fullmatch(r"-\s*\d+", text)):
            self.add("return", s, e, "1" if text == "0" else "0")
        elif value.kind == K.CXX_BOOL_LITERAL_EXPR:
            self.add("return", s, e, "false" if text == "true" else "true")
        elif value.kind == K.DECL_REF_EXPR and value.referenced is not None and \
                value.referenced.kind == K.ENUM_CONSTANT_DECL:
            name = value.referenced.spelling
            if not text.endswith(name):
                return
            for other in value.referenced.semantic_parent.get_children():
                if other.kind == K.ENUM_CONSTANT_DECL and other.spelling != name:
                    self.add("return", s, e, text[:len(text) - len(name)] + other.spelling)

    def visit_call(self, node):
        args = list(node.get_arguments())
        for a, b in zip(args, args[1:]):
            if not (self.mine(a) and self.mine(b)):
                continue
            if a.type.get_canonical().spelling != b.type.get_canonical().spelling:
                continue
            (as_, ae), (bs, be) = self.span(a), self.span(b)
            ta, tb = self.text[as_:ae], self.text[bs:be]
            if not ta or not tb or ta == tb or ae > bs:
                continue
            self.add("swap", as_, be, tb + self.text[ae:bs] + ta)


def rule_faults(root, rel):
    """Every fault the rules make in the file `rel` below `root`."""
    cindex = _cindex()
    path = os.path.join(root, rel)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    args = ["-x", "c++", "-std=c++17", "-I" + root]
    tu = cindex.Index.create().parse(path, args=args)
    errors = [d for d in tu.diagnostics if d.severity >= cindex.Diagnostic.Error]
    if errors:
        print(f"plant-faults: {rel}: libclang: {errors[0].spelling} (its faults may be incomplete)",
              file=sys.stderr)
    w = _Walker(cindex, path, rel, text)
    w.walk(tu.cursor, [])
    # One fault per resulting text; the same name twice is told apart by a count.
    seen, out, names = set(), [], {}
    for f in sorted(w.faults, key=lambda f: (f.start, f.end, f.rule, f.after)):
        result = (f.start, f.end, f.after)
        if result in seen:
            continue
        seen.add(result)
        n = names.get(f.what, 0) + 1
        names[f.what] = n
        if n > 1:
            f.what += f" #{n}"
        out.append(f)
    return out
