#!/usr/bin/env bash
# check-layers.sh [SRC]: holds every include of the engine, the command line and the wizard to
# the libraries' own link lists. SRC (default: the src/ beside this script) holds one library a
# folder, declared by velmora_library() in the folder's CMakeLists.txt; a file may include the
# headers of its own folder and of the folders whose libraries its library links, directly or
# through them. There is one graph: the DEPS of velmora_library() and the target_link_libraries()
# of those libraries, read from the CMake files. It also fails when
#   - a folder with sources builds no library or more than one,
#   - the link lists form a cycle,
#   - a library that links no Qt (directly or through another) includes a Qt header,
#   - an include names a folder of SRC that builds no library.
# Prints each offending include as "src/FILE includes "HEADER": ..." and exits 1.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
exec python3 - "$src" <<'PYTHON'
import os, re, sys

src = sys.argv[1]
CALL = re.compile(r"\b(velmora_library|target_link_libraries|add_executable)\(([^()]*)\)", re.S)
KEYWORDS = {"SOURCES", "DEPS", "PUBLIC", "PRIVATE", "INTERFACE"}
libs = {}      # library -> folder
deps = {}      # library -> direct link items
executables = {}
problems = []

for dirpath, dirnames, names in os.walk(src):
    dirnames.sort()
    if "CMakeLists.txt" not in names:
        continue
    folder = os.path.relpath(dirpath, src)
    text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
    text = re.sub(r"#[^\n]*", "", text)
    for kind, body in CALL.findall(text):
        tokens = body.split()
        if not tokens:
            continue
        name, rest = tokens[0], tokens[1:]
        if kind == "velmora_library":
            libs[name] = folder
            section, items = None, []
            for t in rest:
                if t in KEYWORDS:
                    section = t
                elif section == "DEPS":
                    items.append(t)
            deps.setdefault(name, []).extend(items)
        elif kind == "add_executable":
            executables[name] = folder
        else:
            deps.setdefault(name, []).extend(t for t in rest if t not in KEYWORDS)

# Programs of a folder (main.cpp) count with the folder's library.
folder_libs = {}
for lib, folder in libs.items():
    folder_libs.setdefault(folder, []).append(lib)
for folder, names in sorted(folder_libs.items()):
    if len(names) > 1:
        problems.append(f"src/{folder}/ builds {len(names)} libraries ({', '.join(sorted(names))}): one a folder")
sources_in = {}
for dirpath, dirnames, names in os.walk(src):
    files = [n for n in names if n.endswith((".h", ".cpp"))]
    if files:
        sources_in[os.path.relpath(dirpath, src)] = sorted(files)
for folder in sorted(sources_in):
    if folder not in folder_libs:
        problems.append(f"src/{folder}/ holds sources but builds no library")

def closure(lib):
    seen, todo = set(), [lib]
    while todo:
        for d in deps.get(todo.pop(), []):
            if d not in seen:
                seen.add(d)
                if d in libs:
                    todo.append(d)
    return seen

# A cycle in the link lists: a library that reaches itself.
for lib in sorted(libs):
    if lib in closure(lib):
        problems.append(f"{lib} (src/{libs[lib]}/) links itself through its link list")

INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]', re.M)
QT = re.compile(r"^(Q[A-Z][A-Za-z]*|Qt[A-Za-z]+/.*)$")
bad = []
for folder, files in sorted(sources_in.items()):
    if folder not in folder_libs or len(folder_libs[folder]) != 1:
        continue
    lib = folder_libs[folder][0]
    reach = closure(lib)
    allowed = {folder} | {libs[d] for d in reach if d in libs}
    has_qt = any(d.startswith("Qt6::") for d in reach)
    allowed_text = " ".join(sorted(allowed - {folder})) or "its own headers"
    for name in files:
        path = os.path.join(folder, name)
        text = open(os.path.join(src, path), encoding="utf-8", errors="replace").read()
        for quote, header in INCLUDE.findall(text):
            if quote == "<":
                if QT.match(header) and not has_qt:
                    bad.append(f'src/{path} includes <{header}>: {lib} links no Qt library')
                continue
            if "/" not in header:
                continue
            where = os.path.dirname(header)
            if where == folder or where in allowed:
                continue
            if where in folder_libs:
                bad.append(f'src/{path} includes "{header}": {lib} (src/{folder}/) does not link '
                           f'{", ".join(folder_libs[where])}; it may include {allowed_text}')
            elif os.path.isdir(os.path.join(src, where)):
                bad.append(f'src/{path} includes "{header}": src/{where}/ builds no library')

for line in problems + bad:
    print(line, file=sys.stderr)
if problems or bad:
    sys.exit(1)
print(f"layers: {len(libs)} libraries, one a folder; every include follows their link lists")
PYTHON
