#!/usr/bin/env python3
"""Writes an SPDX 2.3 JSON SBOM of one shipped file.

    sbom.py ARTEFACT KIND VERSION EPOCH OUTPUT

KIND is linux (a .deb of velmora8-load and the windows) or windows (the zip,
the MSI, an exe), or demo (the demo package) or source (the source archive),
which carry nothing of others'. The SBOM describes the file (its SHA-256) and every bundled
component of packaging/components.json for that kind, with the version of
the Debian package it was built from and its licence. Dated EPOCH (UTC), so
that the same file gives the same SBOM.
"""
import hashlib
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = "MIT"


def debian_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout:
        sys.exit(f"sbom.py: the Debian package {package} is not installed")
    return out.stdout


def spdx_id(name):
    return "SPDXRef-" + "".join(c if c.isalnum() or c in ".-" else "-" for c in name)


def main(artefact, kind, version, epoch, output):
    data = json.load(open(os.path.join(HERE, "components.json"), encoding="utf-8"))
    digest = hashlib.sha256(open(artefact, "rb").read()).hexdigest()
    name = os.path.basename(artefact)
    bundled = [c for c in data["components"] if kind in c["in"]]
    license_of_all = " AND ".join([OURS] + [f"({c['license']})" if " " in c["license"] else c["license"]
                                            for c in bundled])
    top = spdx_id(name)
    packages = [{
        "name": name,
        "SPDXID": top,
        "versionInfo": version,
        "supplier": "Organization: the ZANDRIVOLT authors",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": digest}],
        "licenseConcluded": license_of_all,
        "licenseDeclared": OURS,
        "copyrightText": "2026 the ZANDRIVOLT authors",
        "primaryPackagePurpose": {"source": "SOURCE", "demo": "INSTALL"}.get(kind, "APPLICATION"),
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": top}]
    refs_used = set()
    for component in bundled:
        component_version = debian_version(component["debian"])
        packages.append({
            "name": component["name"],
            "SPDXID": spdx_id(component["name"]),
            "versionInfo": component_version,
            "supplier": component["supplier"],
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "licenseConcluded": component["license"],
            "licenseDeclared": component["license"],
            "copyrightText": component["copyright"],
            "primaryPackagePurpose": "LIBRARY",
            "externalRefs": [{
                "referenceCategory": "PACKAGE-MANAGER",
                "referenceType": "purl",
                "referenceLocator": f"pkg:deb/debian/{component['debian']}@{component_version}",
            }],
        })
        relationships.append({"spdxElementId": top, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": spdx_id(component["name"])})
        refs_used.update(t for t in component["license"].split() if t.startswith("LicenseRef-"))
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"{name} {version}",
        "documentNamespace": f"https://example.com/zandrivolt/spdx/{name}-{digest}",
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "creators": ["Organization: the ZANDRIVOLT authors", "Tool: packaging/sbom.py"],
        },
        "packages": packages,
        "relationships": relationships,
    }
    if refs_used:
        document["hasExtractedLicensingInfos"] = [
            {"licenseId": ref, "name": ref[len("LicenseRef-"):], "extractedText": data["licenseRefs"][ref]}
            for ref in sorted(refs_used)]
    with open(output, "w", encoding="utf-8") as out:
        json.dump(document, out, indent=2, sort_keys=True)
        out.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[2] not in ("linux", "windows", "demo", "source"):
        sys.exit("usage: sbom.py ARTEFACT linux|windows|demo|source VERSION EPOCH OUTPUT")
    main(*sys.argv[1:])
