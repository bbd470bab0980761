#!/usr/bin/env bash
# Writes the Play benchmark's static site: the maker's endpoint, the publisher's services,
# the loader service and every file they name, shaped like the real 1.20.1 install.
#   bench/play/generate.sh <real-docs-folder> <site-folder> <base-url>
# Layout under <site-folder> (one nginx root; run.sh points the deployment at the prefixes):
#   maker/        status.json, launcher-manifest.json, mods/*.jar
#   piston/       the version manifest, the version document, asset index, runtime manifest
#   launchermeta/ the Java runtime index
#   resources/    asset objects, /xx/hash
#   libraries/, data/, maven/  library files, client jar and runtime files, loader libraries
#   fabric/v2/    loader list, game list, the 1.20.1/0.18.4 profile
# Also writes <site-folder>/../urls.tsv (url, path below the site: every file the Play flow
# fetches, each once). The asset objects keep the real index's names and sizes with fresh
# content; objects that share a hash in the real index share one here too. Libraries are
# small valid jars; the profile's main class is BenchGame.java, compiled here.
set -euo pipefail
real=$1
site=$2
base=$3
here=$(cd "$(dirname "$0")" && pwd)
java=$(command -v java)

rm -rf "$site"
mkdir -p "$site"
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" "$here/BenchGame.java"

python3 - "$real" "$site" "$base" "$classes" "$java" <<'PY'
import hashlib, io, json, os, random, sys, zipfile

real, site, base, classes, java = sys.argv[1:6]
urls = []  # (url, path below the site)


def put(rel, data):
    path = os.path.join(site, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    urls.append((base + "/" + rel, rel))
    return {"sha1": hashlib.sha1(data).hexdigest(), "size": len(data), "url": base + "/" + rel}


def publisher_json(doc):
    # The publisher's own style: one line, ", " and ": " separators.
    return json.dumps(doc, separators=(", ", ": "), ensure_ascii=False).encode()


def jar(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2023, 6, 12, 0, 0, 0))
            z.writestr(info, data)
    return buffer.getvalue()


rng = random.Random(1201)


def small_jar(name):
    return jar([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                (name.replace(":", "/") + "/payload.bin", rng.randbytes(rng.randint(2048, 32768)))])


# Maker's endpoint: a few small mods and the status card.
mods = []
for n in range(5):
    data = small_jar("mod-%d" % n)
    rel = "maker/mods/bench-mod-%d.jar" % n
    put(rel, data)
    mods.append({"path": "bench-mod-%d.jar" % n, "size": len(data),
                 "sha256": hashlib.sha256(data).hexdigest(), "url": base + "/" + rel})
put("maker/launcher-manifest.json", json.dumps(
    {"project": "bench", "launcher_version": "1.0.0",
     "mods": {"version": "bench-1", "files": mods}}).encode())
put("maker/status.json", json.dumps(
    {"online": True, "motd": "bench", "version": "1.20.1", "latency_ms": 1,
     "players": {"online": 0, "max": 20}}).encode())
urls.pop()  # the status card is not part of Play

# Asset objects: real names and sizes, fresh content per real hash.
index = json.load(open(os.path.join(real, "chain-2025-06-04_assets-5.json")))
synthetic = {}
made = {}
seed = random.Random(5)
for name in sorted(index["objects"]):
    obj = index["objects"][name]
    if obj["hash"] not in made:
        data = seed.randbytes(obj["size"])
        digest = hashlib.sha1(data).hexdigest()
        put("resources/%s/%s" % (digest[:2], digest), data)
        made[obj["hash"]] = digest
    synthetic[name] = {"hash": made[obj["hash"]], "size": obj["size"]}
index_doc = {"objects": dict(sorted(synthetic.items()))}
index_bytes = json.dumps(index_doc, separators=(", ", ": "), sort_keys=True).encode()
index_sha1 = hashlib.sha1(index_bytes).hexdigest()
index_ref = put("piston/v1/packages/%s/5.json" % index_sha1, index_bytes)

# The version document: the real one with small library files of its own.
version = json.load(open(os.path.join(real, "chain-2025-06-04_1.20.1.json")))


def applies(library):
    allowed = "rules" not in library
    for rule in library.get("rules", []):
        os_name = rule.get("os", {}).get("name")
        if os_name is None or os_name == "linux":
            allowed = rule["action"] == "allow"
    return allowed


for library in version["libraries"]:
    artifact = library["downloads"]["artifact"]
    data = small_jar(library["name"])
    rel = "libraries/" + artifact["path"]
    ref = put(rel, data)
    if not applies(library):
        urls.pop()  # served, but the Linux install never asks for it
    artifact.update(ref)
client = put("data/v1/objects/client/client.jar",
             jar([("version.json", b'{"id": "1.20.1"}'), ("payload.bin", rng.randbytes(65536))]))
version["downloads"]["client"].update(client)
for key in ("client_mappings", "server", "server_mappings"):
    version["downloads"][key]["url"] = base + "/never/" + key
version["logging"]["client"]["file"]["url"] = base + "/never/client-1.12.xml"
version["assetIndex"].update(index_ref)
version["assetIndex"]["totalSize"] = sum(o["size"] for o in synthetic.values())
version_bytes = publisher_json(version)
version_sha1 = hashlib.sha1(version_bytes).hexdigest()
version_ref = put("piston/v1/packages/%s/1.20.1.json" % version_sha1, version_bytes)

# The version manifest: the real one, its 1.20.1 entry pointing here.
manifest = json.load(open(os.path.join(real, "chain-2025-06-04_version_manifest_v2.json")))
for entry in manifest["versions"]:
    if entry["id"] == "1.20.1":
        entry["url"] = version_ref["url"]
        entry["sha1"] = version_ref["sha1"]
put("piston/mc/game/version_manifest_v2.json", json.dumps(manifest, indent=2).encode())

# The Java runtime: a few files; bin/java runs the machine's own Java.
runtime_files = {}
for rel, data, executable in [
        ("bin/java", ("#!/bin/sh\nexec '%s' \"$@\"\n" % java).encode(), True),
        ("lib/libjli.so", rng.randbytes(16384), False),
        ("lib/modules", rng.randbytes(262144), False),
        ("release", b'JAVA_VERSION="17.0.15"\n', False)]:
    ref = put("data/v1/objects/runtime/" + rel, data)
    runtime_files[rel] = {"type": "file", "executable": executable,
                          "downloads": {"raw": ref}}
for folder in ("bin", "lib", "legal"):
    runtime_files[folder] = {"type": "directory"}
runtime_files["legal/release"] = {"type": "link", "target": "../release"}
runtime_bytes = json.dumps({"files": runtime_files}, separators=(",", ":")).encode()
runtime_sha1 = hashlib.sha1(runtime_bytes).hexdigest()
runtime_ref = put("piston/v1/packages/%s/manifest.json" % runtime_sha1, runtime_bytes)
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
urls[-1] = (base + "/fabric/v2/versions/loader", urls[-1][1])
put("fabric/v2/versions/game", json.dumps(
    [{"version": v, "stable": True} for v in ("1.20.2", "1.20.1", "1.20")]).encode())
game_class = open(os.path.join(classes, "net/example/BenchGame.class"), "rb").read()
profile_libs = []
for name in ["net.fabricmc:fabric-loader:0.18.4", "net.fabricmc:intermediary:1.20.1",
             "org.ow2.asm:asm:9.9", "org.ow2.asm:asm-tree:9.9",
             "net.fabricmc:sponge-mixin:0.16.5+mixin.0.8.7", "net.example:benchgame:1.0"]:
    group, artifact, ver = name.split(":")
    path = "%s/%s/%s/%s-%s.jar" % (group.replace(".", "/"), artifact, ver, artifact, ver)
    data = (jar([("net/example/BenchGame.class", game_class)]) if artifact == "benchgame"
            else small_jar(name))
    ref = put("maven/" + path, data)
    profile_libs.append({"name": name, "url": base + "/maven/", "sha1": ref["sha1"],
                         "size": ref["size"]})
put("fabric/v2/versions/loader/1.20.1/0.18.4/profile/json", json.dumps(
    {"id": "fabric-loader-0.18.4-1.20.1", "inheritsFrom": "1.20.1",
     "releaseTime": "2025-01-01T00:00:00+0000", "time": "2025-01-01T00:00:00+0000",
     "type": "release", "mainClass": "net.example.BenchGame",
     "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
     "libraries": profile_libs}).encode())

with open(os.path.join(site, "..", "urls.tsv"), "w") as out:
    for url, rel in urls:
        out.write("%s\t%s\n" % (url, rel))
print("site: %d files fetched by Play, %.1f MB" % (
    len(urls), sum(os.path.getsize(os.path.join(site, r)) for _, r in urls) / 1e6))
PY
