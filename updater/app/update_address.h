#pragma once
// The update server's addresses, built from the update site setting.
#include <string>

// The base address: the site with "http://" put in front unless it starts with exactly
// "http://" (case-sensitive), then "/update1916/". A site that starts with exactly
// "https://" is taken as it is, so an operator can have the server's certificate checked;
// prefixing it would make "http://https://host", an address that never works.
std::string UpdateBaseAddress(const std::string& site);

// The manifest's address below the base address: "xml/", the manifest name, ".xml". The name
// comes from the command line, so every ASCII byte of it that could end the path element or
// the path ("/", "\\", "?", "#", "%", blanks, control bytes) is percent-encoded: the request
// stays inside xml/ whatever the name holds. Letters, digits, "-._~" and the bytes of code
// page 936 characters go as they are.
std::string ManifestAddress(const std::string& base_address, const std::string& manifest_name);
