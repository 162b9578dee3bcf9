#!/usr/bin/env python3
"""Checks a winget manifest set (version, installer, defaultLocale) against
the rules of its schema version that can be checked without the published
JSON schemas (which no Debian or npm package carries), and against the
files it installs.

    check_manifests.py FOLDER MSI ZIP

The rules: the three manifests of one ManifestVersion, the schema comment
naming it, the fields each type requires with the patterns and lengths the
schemas give, no field the schemas do not know, one PackageIdentifier and
PackageVersion throughout, the default locale's file; then each installer's
SHA-256 that of the file, the MSI's product code that of the MSI, and the
zip's nested files in the zip. Prints each fault, exits 1 when there is one.
"""
import glob
import hashlib
import os
import re
import subprocess
import sys
import zipfile

import yaml

IDENTIFIER = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]{1,128}$')
LOCALE = re.compile(r'^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$')
SHA256 = re.compile(r'^[A-Fa-f0-9]{64}$')
MANIFEST_VERSION = re.compile(r'^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])'
                              r'(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}$')
COMMON = {"PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"}
KNOWN = {
    "version": COMMON | {"DefaultLocale"},
    "installer": COMMON | {"Channel", "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType",
                           "NestedInstallerType", "NestedInstallerFiles", "Scope", "InstallModes",
                           "InstallerSwitches", "InstallerSuccessCodes", "ExpectedReturnCodes",
                           "UpgradeBehavior", "Commands", "Protocols", "FileExtensions", "Dependencies",
                           "PackageFamilyName", "ProductCode", "Capabilities", "RestrictedCapabilities",
                           "Markets", "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired",
                           "RequireExplicitUpgrade", "DisplayInstallWarnings", "UnsupportedOSArchitectures",
                           "UnsupportedArguments", "AppsAndFeaturesEntries", "ElevationRequirement",
                           "InstallationMetadata", "DownloadCommandProhibited", "RepairBehavior",
                           "ArchiveBinariesDependOnPath", "Installers"},
    "defaultLocale": COMMON | {"PackageLocale", "Publisher", "PublisherUrl", "PublisherSupportUrl",
                               "PrivacyUrl", "Author", "PackageName", "PackageUrl", "License", "LicenseUrl",
                               "Copyright", "CopyrightUrl", "ShortDescription", "Description", "Moniker",
                               "Tags", "Agreements", "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl",
                               "InstallationNotes", "Documentations", "Icons"},
}
REQUIRED = {
    "version": COMMON | {"DefaultLocale"},
    "installer": COMMON | {"Installers"},
    "defaultLocale": COMMON | {"PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"},
}
INSTALLER_KEYS = KNOWN["installer"] - COMMON - {"Installers"} | {"Architecture", "InstallerUrl",
                                                                "InstallerSha256", "SignatureSha256"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}


def faults_of(folder, msi, zip_path):
    faults = []
    manifests = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.yaml"))):
        text = open(path, encoding="utf-8").read()
        document = yaml.safe_load(text)
        kind = document.get("ManifestType")
        if kind not in KNOWN:
            faults.append(f"{path}: ManifestType {kind!r}")
            continue
        manifests[kind] = (path, document, text)
    for kind in KNOWN:
        if kind not in manifests:
            faults.append(f"no {kind} manifest")
    if faults:
        return faults
    versions = {d["ManifestVersion"] for _, d, _ in manifests.values()}
    if len(versions) != 1 or not MANIFEST_VERSION.match(str(next(iter(versions)))):
        faults.append(f"the manifests' ManifestVersion: {sorted(map(str, versions))}")
    for kind, (path, document, text) in manifests.items():
        name = os.path.basename(path)
        schema = f"winget-manifest.{kind}.{document['ManifestVersion']}.schema.json"
        if schema not in text.splitlines()[0]:
            faults.append(f"{name}: the first line does not name the schema {schema}")
        for field in sorted(REQUIRED[kind] - set(document)):
            faults.append(f"{name}: no {field}")
        for field in sorted(set(document) - KNOWN[kind]):
            faults.append(f"{name}: {field} is no field of a {kind} manifest")
        if not IDENTIFIER.match(str(document.get("PackageIdentifier", ""))):
            faults.append(f"{name}: PackageIdentifier {document.get('PackageIdentifier')!r}")
        if not isinstance(document.get("PackageVersion"), str) or not VERSION.match(document["PackageVersion"]):
            faults.append(f"{name}: PackageVersion {document.get('PackageVersion')!r} is no version text")
    ids = {d.get("PackageIdentifier") for _, d, _ in manifests.values()}
    package_versions = {d.get("PackageVersion") for _, d, _ in manifests.values()}
    if len(ids) != 1 or len(package_versions) != 1:
        faults.append(f"several identifiers or versions: {ids} {package_versions}")
    version_doc = manifests["version"][1]
    locale_doc = manifests["defaultLocale"][1]
    if not LOCALE.match(str(version_doc.get("DefaultLocale"))) or \
            version_doc.get("DefaultLocale") != locale_doc.get("PackageLocale"):
        faults.append("DefaultLocale is not the locale manifest's PackageLocale")
    if not 3 <= len(str(locale_doc.get("ShortDescription", ""))) <= 256:
        faults.append("ShortDescription is not 3 to 256 characters")
    if len(str(locale_doc.get("Description", ""))) > 10000:
        faults.append("Description is longer than 10000 characters")
    tags = locale_doc.get("Tags", [])
    if len(tags) > 16 or any(not 1 <= len(str(t)) <= 40 or " " in str(t) for t in tags):
        faults.append("Tags: at most 16, each 1 to 40 characters without spaces")
    if " " in str(locale_doc.get("Moniker", "")):
        faults.append("the Moniker has a space")

    installers = manifests["installer"][1].get("Installers", [])
    msi_digest = hashlib.sha256(open(msi, "rb").read()).hexdigest()
    zip_digest = hashlib.sha256(open(zip_path, "rb").read()).hexdigest()
    product = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True).stdout
    product_code = next((line.split("\t")[1].strip() for line in product.splitlines()
                         if line.startswith("ProductCode\t")), None)
    zip_names = set(zipfile.ZipFile(zip_path).namelist())
    for number, installer in enumerate(installers, 1):
        where = f"installer {number}"
        for field in sorted(set(installer) - INSTALLER_KEYS):
            faults.append(f"{where}: {field} is no field of an installer")
        if installer.get("Architecture") not in ARCHITECTURES:
            faults.append(f"{where}: Architecture {installer.get('Architecture')!r}")
        kind = installer.get("InstallerType")
        if kind not in INSTALLER_TYPES:
            faults.append(f"{where}: InstallerType {kind!r}")
        if not str(installer.get("InstallerUrl", "")).startswith("https://"):
            faults.append(f"{where}: InstallerUrl is no https URL")
        digest = str(installer.get("InstallerSha256", ""))
        if not SHA256.match(digest):
            faults.append(f"{where}: InstallerSha256 is no SHA-256")
        if kind == "msi":
            if digest.lower() != msi_digest:
                faults.append(f"{where}: InstallerSha256 is not the MSI's")
            if installer.get("ProductCode") != product_code:
                faults.append(f"{where}: ProductCode {installer.get('ProductCode')} is not the MSI's {product_code}")
        if kind == "zip":
            if digest.lower() != zip_digest:
                faults.append(f"{where}: InstallerSha256 is not the zip's")
            if installer.get("NestedInstallerType") != "portable":
                faults.append(f"{where}: the zip's NestedInstallerType is not portable")
            nested = installer.get("NestedInstallerFiles", [])
            if not nested:
                faults.append(f"{where}: no NestedInstallerFiles")
            for entry in nested:
                if entry.get("RelativeFilePath") not in zip_names:
                    faults.append(f"{where}: {entry.get('RelativeFilePath')} is not in the zip")
    if not installers:
        faults.append("no installers")
    return faults


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: check_manifests.py FOLDER MSI ZIP")
    found = faults_of(*sys.argv[1:])
    for fault in found:
        print(fault)
    sys.exit(1 if found else 0)
