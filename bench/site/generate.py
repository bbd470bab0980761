#!/usr/bin/env python3
"""Writes the benchmarks' loopback deployment: a static site that one nginx serves.

    generate.py --docs REAL_DOCS --site SITE --base URL [--quick]

The site is shaped like the real 1.20.1 install with the Fabric loader: asset index 5's
objects with their real sizes (one file per distinct hash of the real index), the client
jar and the Linux libraries of the real version document with their real sizes (valid
jars), a Java runtime whose files have the sizes of a real one (bin/java runs the
machine's own Java), the loader's profile and libraries, and the maker's endpoint. Beside
it, under sync/, 50 mods of 1 to 8 MB and their launcher manifest for the mod-sync
benchmark. --quick makes the same shapes small (a few hundred assets, small files).

Contents are fresh bytes, so every file has its own hashes; URLs in the documents carry
the base URL, so the site is written again whenever the base changes. Layout (the
deployment's variables point at the prefixes):
  maker/         status.json, launcher-manifest.json, mods/*.jar
  piston/        version manifest, version document, asset index, runtime manifest
  launchermeta/  the Java runtime index
  resources/     asset objects, /xx/hash
  libraries/, data/, maven/   library files, client jar and runtime files, loader files
  fabric/v2/     loader list, game list, the 1.20.1/0.18.4 profile
  sync/          launcher-manifest.json and mods/*.jar (50 mods)
Also writes SITE/../layout.tsv (key, value): where the documents lie and what the site
holds, for the benchmark programs.
"""
import argparse
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

parser = argparse.ArgumentParser()
parser.add_argument("--docs", required=True)
parser.add_argument("--site", required=True)
parser.add_argument("--base", required=True)
parser.add_argument("--quick", action="store_true")
args = parser.parse_args()
real, site, base, quick = args.docs, args.site, args.base.rstrip("/"), args.quick
here = os.path.dirname(os.path.abspath(__file__))
java = shutil.which("java")
if java is None:
    sys.exit("generate.py: no java on PATH")

# The bytes of every file: a head unique to the file, then a slice of one random pool.
POOL = random.Random(1201).randbytes(8 << 20)


def blob(label, size):
    head = hashlib.sha256(label.encode()).digest()
    if size <= len(head):
        return head[:size]
    out = bytearray(head)
    offset = int.from_bytes(head[:4], "little") % len(POOL)
    need = size - len(head)
    while need > 0:
        piece = POOL[offset:offset + need]
        out += piece
        need -= len(piece)
        offset = 0
    return bytes(out)


served = {}  # path below the site -> (sha1, size)


def put(rel, data):
    path = os.path.join(site, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    served[rel] = (hashlib.sha1(data).hexdigest(), len(data))
    return {"sha1": served[rel][0], "size": len(data), "url": base + "/" + rel}


def jar(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, date_time=(2023, 6, 12, 0, 0, 0)), data)
    return buffer.getvalue()


def sized_jar(label, size):
    """A valid jar of about `size` bytes: a manifest and one stored payload."""
    overhead = 300 + 2 * len(label)
    return jar([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                (label.replace(":", "/") + "/payload.bin", blob(label, max(0, size - overhead)))])


def publisher_json(doc):
    # The publisher's own style: one line, ", " and ": " separators.
    return json.dumps(doc, separators=(", ", ": "), ensure_ascii=False).encode()


shutil.rmtree(site, ignore_errors=True)
os.makedirs(site)

# The stand-in game, compiled here.
classes = tempfile.mkdtemp()
try:
    subprocess.run(["javac", "-d", classes, os.path.join(here, "BenchGame.java")], check=True)
    game_class = open(os.path.join(classes, "net/example/BenchGame.class"), "rb").read()
finally:
    shutil.rmtree(classes)

# The maker's endpoint: a few small mods and the status card.
rng = random.Random(1201)
mods = []
for n in range(5):
    ref = put("maker/mods/bench-mod-%d.jar" % n, sized_jar("mod-%d" % n, rng.randint(4096, 65536)))
    data = open(os.path.join(site, "maker/mods/bench-mod-%d.jar" % n), "rb").read()
    mods.append({"path": "bench-mod-%d.jar" % n, "size": ref["size"],
                 "sha256": hashlib.sha256(data).hexdigest(), "url": ref["url"]})
put("maker/launcher-manifest.json", json.dumps(
    {"project": "bench", "launcher_version": "1.0.0",
     "mods": {"version": "bench-1", "files": mods}}).encode())
put("maker/status.json", json.dumps(
    {"online": True, "motd": "bench", "version": "1.20.1", "latency_ms": 1,
     "players": {"online": 0, "max": 20}}).encode())

# Asset objects: the real index's names and sizes, fresh content per real hash.
index = json.load(open(os.path.join(real, "chain-2025-06-04_assets-5.json")))
names = sorted(index["objects"])
if quick:
    names = names[::12]
synthetic = {}
made = {}
for name in names:
    obj = index["objects"][name]
    if obj["hash"] not in made:
        data = blob("asset " + obj["hash"], obj["size"])
        digest = hashlib.sha1(data).hexdigest()
        put("resources/%s/%s" % (digest[:2], digest), data)
        made[obj["hash"]] = digest
    synthetic[name] = {"hash": made[obj["hash"]], "size": obj["size"]}
index_bytes = json.dumps({"objects": synthetic}, separators=(", ", ": "), sort_keys=True).encode()
index_ref = put("piston/v1/packages/%s/5.json" % hashlib.sha1(index_bytes).hexdigest(), index_bytes)
index_rel = index_ref["url"][len(base) + 1:]

# The version document: the real one, its files served here with their real sizes.
version = json.load(open(os.path.join(real, "chain-2025-06-04_1.20.1.json")))
library_cap = 200_000 if quick else None
for library in version["libraries"]:
    artifact = library["downloads"]["artifact"]
    size = artifact["size"] if library_cap is None else min(artifact["size"], library_cap)
    artifact.update(put("libraries/" + artifact["path"], sized_jar(library["name"], size)))
client_size = 1_000_000 if quick else version["downloads"]["client"]["size"]
client = put("data/v1/objects/client/client.jar",
             jar([("version.json", b'{"id": "1.20.1"}'),
                  ("payload.bin", blob("client", client_size - 200))]))
version["downloads"]["client"].update(client)
for key in ("client_mappings", "server", "server_mappings"):
    version["downloads"][key]["url"] = base + "/never/" + key
version["logging"]["client"]["file"]["url"] = base + "/never/client-1.12.xml"
version["assetIndex"].update(index_ref)
version["assetIndex"]["totalSize"] = sum(o["size"] for o in synthetic.values())
version_bytes = publisher_json(version)
version_ref = put("piston/v1/packages/%s/1.20.1.json" % hashlib.sha1(version_bytes).hexdigest(),
                  version_bytes)
version_rel = version_ref["url"][len(base) + 1:]

manifest = json.load(open(os.path.join(real, "chain-2025-06-04_version_manifest_v2.json")))
for entry in manifest["versions"]:
    if entry["id"] == "1.20.1":
        entry["url"] = version_ref["url"]
        entry["sha1"] = version_ref["sha1"]
put("piston/mc/game/version_manifest_v2.json", json.dumps(manifest, indent=2).encode())

# The Java runtime: the largest files of a real 17 runtime with their sizes; bin/java runs
# the machine's own Java.
runtime_sizes = [
    ("lib/modules", 136_000_000), ("lib/server/libjvm.so", 22_600_000),
    ("lib/server/classes.jsa", 13_800_000), ("lib/libfontmanager.so", 1_700_000),
    ("lib/libawt.so", 780_000), ("lib/libmlib_image.so", 620_000),
    ("lib/libawt_xawt.so", 520_000), ("lib/liblcms.so", 490_000),
    ("lib/libsplashscreen.so", 460_000), ("lib/libjavajpeg.so", 260_000),
    ("lib/libjava.so", 190_000), ("lib/security/cacerts", 160_000), ("lib/libnet.so", 110_000),
    ("lib/tzdb.dat", 105_000), ("lib/libnio.so", 90_000), ("lib/libjimage.so", 90_000),
    ("lib/libjsound.so", 85_000), ("lib/libjli.so", 70_000), ("lib/libverify.so", 60_000),
    ("conf/security/java.security", 58_000), ("lib/libzip.so", 50_000),
    ("bin/keytool", 13_000), ("release", 1_200), ("lib/jvm.cfg", 30)]
runtime_files = {}
for rel, size in runtime_sizes:
    if quick:
        size = min(size, 4_000_000 if rel == "lib/modules" else 100_000)
    ref = put("data/v1/objects/runtime/" + rel, blob("runtime " + rel, size))
    runtime_files[rel] = {"type": "file", "executable": rel.startswith("bin/"),
                          "downloads": {"raw": ref}}
ref = put("data/v1/objects/runtime/bin/java",
          ("#!/bin/sh\nexec '%s' \"$@\"\n" % os.path.realpath(java)).encode())
runtime_files["bin/java"] = {"type": "file", "executable": True, "downloads": {"raw": ref}}
for folder in ("bin", "conf", "conf/security", "legal", "lib", "lib/security", "lib/server"):
    runtime_files[folder] = {"type": "directory"}
runtime_files["legal/release"] = {"type": "link", "target": "../release"}
runtime_bytes = json.dumps({"files": runtime_files}, separators=(",", ":")).encode()
runtime_ref = put("piston/v1/packages/%s/manifest.json" % hashlib.sha1(runtime_bytes).hexdigest(),
                  runtime_bytes)
runtime_rel = runtime_ref["url"][len(base) + 1:]
runtime_index = json.load(open(os.path.join(real, "java-runtime-all.json")))
runtime_index["linux"]["java-runtime-gamma"][0]["manifest"] = runtime_ref
put("launchermeta/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
    json.dumps(runtime_index, indent=2).encode())

# The loader service. "versions/loader" is a document and a folder at once: the file is
# stored as versions/loader.json and nginx maps the exact address to it.
loaders = [{"separator": ".", "build": b, "maven": "net.fabricmc:fabric-loader:" + v,
            "version": v, "stable": s}
           for b, v, s in [(2, "0.18.5", False), (1, "0.18.4", True), (0, "0.18.3", True)]]
put("fabric/v2/versions/loader.json", json.dumps(loaders).encode())
put("fabric/v2/versions/game", json.dumps(
    [{"version": v, "stable": True} for v in ("1.20.2", "1.20.1", "1.20")]).encode())
profile_libs = []
for name in ["net.fabricmc:fabric-loader:0.18.4", "net.fabricmc:intermediary:1.20.1",
             "org.ow2.asm:asm:9.9", "org.ow2.asm:asm-tree:9.9",
             "net.fabricmc:sponge-mixin:0.16.5+mixin.0.8.7", "net.example:benchgame:1.0"]:
    group, artifact, ver = name.split(":")
    path = "%s/%s/%s/%s-%s.jar" % (group.replace(".", "/"), artifact, ver, artifact, ver)
    data = (jar([("net/example/BenchGame.class", game_class)]) if artifact == "benchgame"
            else sized_jar(name, rng.randint(4096, 65536)))
    ref = put("maven/" + path, data)
    profile_libs.append({"name": name, "url": base + "/maven/", "sha1": ref["sha1"],
                         "size": ref["size"]})
put("fabric/v2/versions/loader/1.20.1/0.18.4/profile/json", json.dumps(
    {"id": "fabric-loader-0.18.4-1.20.1", "inheritsFrom": "1.20.1",
     "releaseTime": "2025-01-01T00:00:00+0000", "time": "2025-01-01T00:00:00+0000",
     "type": "release", "mainClass": "net.example.BenchGame",
     "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
     "libraries": profile_libs}).encode())

# The mod-sync benchmark's own mod set.
sync_files = []
sync_rng = random.Random(20261216)
for n in range(50):
    size = sync_rng.randint(64 << 10, 256 << 10) if quick else sync_rng.randint(1 << 20, 8 << 20)
    data = blob("sync mod %d" % n, size)
    ref = put("sync/mods/mod-%02d.jar" % n, data)
    sync_files.append({"path": "mod-%02d.jar" % n, "size": size,
                       "sha256": hashlib.sha256(data).hexdigest(), "url": ref["url"]})
put("sync/launcher-manifest.json", json.dumps(
    {"project": "bench", "launcher_version": "1.0.0",
     "mods": {"version": "sync-1", "files": sync_files}}).encode())

with open(os.path.join(site, "..", "layout.tsv"), "w") as out:
    for key, value in [("base", base), ("version_document", version_rel),
                       ("asset_index", index_rel), ("runtime_manifest", runtime_rel),
                       ("runtime_component", "java-runtime-gamma"),
                       ("sync_manifest", "sync/launcher-manifest.json")]:
        out.write("%s\t%s\n" % (key, value))
print("site: %d files, %.1f MB" % (len(served), sum(s for _, s in served.values()) / 1e6),
      file=sys.stderr)
