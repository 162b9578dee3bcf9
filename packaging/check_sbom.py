#!/usr/bin/env python3
"""Checks SPDX 2.3 JSON SBOMs against the rules of SPDX 2.3 that a JSON
document must keep, and against the files they describe.

    check_sbom.py LICENSE_IDS EXCEPTION_IDS SBOM=FILE...

LICENSE_IDS and EXCEPTION_IDS are the SPDX lists as JSON arrays (Debian:
node-spdx-license-ids, node-spdx-exceptions). Prints each fault found and
exits 1 when there is one: missing or malformed fields, SPDX ids that are
not unique or not of the form SPDXRef-..., licence expressions with an id
that is not on the SPDX list (or a LicenseRef- the document does not
define), relationships to elements the document lacks, and a SHA-256 that
is not the file's.
"""
import hashlib
import json
import re
import sys

ID = re.compile(r"^SPDXRef-[A-Za-z0-9.\-]+$")
REF = re.compile(r"^LicenseRef-[A-Za-z0-9.\-]+$")
CREATED = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
RELATIONSHIPS = {"DESCRIBES", "DESCRIBED_BY", "CONTAINS", "CONTAINED_BY", "DEPENDS_ON",
                 "DEPENDENCY_OF", "STATIC_LINK", "DYNAMIC_LINK", "GENERATED_FROM"}


def expression_faults(expression, licenses, exceptions, refs):
    faults = []
    tokens = re.findall(r"\(|\)|[^\s()]+", expression)
    if not tokens:
        return ["an empty licence expression"]
    depth = 0
    after_with = False
    expect_id = True
    for token in tokens:
        if token == "(":
            depth += 1
            continue
        if token == ")":
            depth -= 1
            if depth < 0:
                faults.append(f"unbalanced ')' in {expression!r}")
            continue
        if token in ("AND", "OR", "WITH"):
            if expect_id:
                faults.append(f"{token} without a licence before it in {expression!r}")
            after_with = token == "WITH"
            expect_id = True
            continue
        if not expect_id:
            faults.append(f"two licences without AND or OR in {expression!r}")
        expect_id = False
        if after_with:
            if token not in exceptions:
                faults.append(f"{token} is no SPDX licence exception")
            after_with = False
        elif token in ("NONE", "NOASSERTION"):
            continue
        elif token.startswith("LicenseRef-"):
            if not REF.match(token) or token not in refs:
                faults.append(f"{token} is not defined in hasExtractedLicensingInfos")
        elif token.rstrip("+") not in licenses:
            faults.append(f"{token} is no SPDX licence id")
    if depth != 0 or expect_id:
        faults.append(f"an incomplete licence expression {expression!r}")
    return faults


def check(sbom, artefact, licenses, exceptions):
    faults = []
    document = json.load(open(sbom, encoding="utf-8"))
    need = {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT"}
    for field, value in need.items():
        if document.get(field) != value:
            faults.append(f"{field} is {document.get(field)!r}, not {value!r}")
    for field in ("name", "documentNamespace"):
        if not isinstance(document.get(field), str) or not document[field]:
            faults.append(f"no {field}")
    if not re.match(r"^[a-z][a-z0-9+.\-]*://[^#\s]+$", document.get("documentNamespace", "")):
        faults.append("documentNamespace is no URI without a '#'")
    info = document.get("creationInfo", {})
    if not CREATED.match(str(info.get("created", ""))):
        faults.append("creationInfo.created is not YYYY-MM-DDThh:mm:ssZ")
    creators = info.get("creators", [])
    if not creators or not all(re.match(r"^(Person|Organization|Tool): .+", c) for c in creators):
        faults.append("creationInfo.creators is empty or has one without Person:, Organization: or Tool:")
    refs = {}
    for extracted in document.get("hasExtractedLicensingInfos", []):
        if not REF.match(str(extracted.get("licenseId", ""))) or not extracted.get("extractedText"):
            faults.append(f"a malformed extracted licence {extracted.get('licenseId')!r}")
        refs[extracted.get("licenseId")] = extracted
    ids = {"SPDXRef-DOCUMENT"}
    packages = document.get("packages", [])
    if not packages:
        faults.append("no packages")
    for package in packages:
        name = package.get("name", "?")
        spdx = str(package.get("SPDXID", ""))
        if not ID.match(spdx):
            faults.append(f"{name}: SPDXID {spdx!r} is not SPDXRef-...")
        if spdx in ids:
            faults.append(f"{name}: SPDXID {spdx} is not unique")
        ids.add(spdx)
        for field in ("name", "downloadLocation", "versionInfo"):
            if not package.get(field):
                faults.append(f"{name}: no {field}")
        if package.get("filesAnalyzed", True) is not False:
            faults.append(f"{name}: filesAnalyzed must be false (no files are listed)")
        for field in ("licenseConcluded", "licenseDeclared"):
            faults += [f"{name}: {field}: {fault}" for fault in
                       expression_faults(str(package.get(field, "")), licenses, exceptions, refs)]
        for checksum in package.get("checksums", []):
            if checksum.get("algorithm") == "SHA256" and not re.match(
                    r"^[0-9a-f]{64}$", str(checksum.get("checksumValue", ""))):
                faults.append(f"{name}: a malformed SHA-256")
    relationships = document.get("relationships", [])
    if not any(r.get("relationshipType") == "DESCRIBES" and r.get("spdxElementId") == "SPDXRef-DOCUMENT"
               for r in relationships):
        faults.append("the document DESCRIBES nothing")
    described = None
    for relationship in relationships:
        if relationship.get("relationshipType") not in RELATIONSHIPS:
            faults.append(f"an unknown relationship {relationship.get('relationshipType')!r}")
        for end in ("spdxElementId", "relatedSpdxElement"):
            if relationship.get(end) not in ids:
                faults.append(f"a relationship to {relationship.get(end)!r}, which the document lacks")
        if relationship.get("relationshipType") == "DESCRIBES":
            described = relationship.get("relatedSpdxElement")
    top = next((p for p in packages if p.get("SPDXID") == described), None)
    digest = hashlib.sha256(open(artefact, "rb").read()).hexdigest()
    sums = [c.get("checksumValue") for c in (top or {}).get("checksums", []) if c.get("algorithm") == "SHA256"]
    if sums != [digest]:
        faults.append(f"the described package's SHA-256 is not that of {artefact}")
    return faults


def main(arguments):
    licenses = set(json.load(open(arguments[0])))
    exceptions = set(json.load(open(arguments[1])))
    failed = False
    for pair in arguments[2:]:
        sbom, _, artefact = pair.partition("=")
        for fault in check(sbom, artefact, licenses, exceptions):
            print(f"{sbom}: {fault}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: check_sbom.py LICENSE_IDS EXCEPTION_IDS SBOM=FILE...")
    sys.exit(main(sys.argv[1:]))
