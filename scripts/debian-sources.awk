# Debian's own archive for bookworm, from what `apt-get indextargets` says of
# this machine's apt sources, written as one deb822 sources file for a new
# Debian 12. apt has read the sources itself (one-line entries with options,
# deb822 files, whatever folder), and an entry counts only by the Release file
# apt verified for it: Origin Debian, trusted. Another vendor's entry naming
# bookworm (Docker's, NodeSource's) has an Origin of its own and stays out,
# and each entry taken is bound to Debian's archive keyring, which every
# Debian system has.
# usage: apt-get indextargets | awk -f debian-sources.awk
BEGIN { RS = ""; FS = "\n" }
{
  split("", field)
  for (i = 1; i <= NF; i++) {
    key = $i; sub(/:.*/, "", key)
    value = $i; sub(/^[^:]*:[ \t]*/, "", value)
    field[key] = value
  }
  if (field["Origin"] != "Debian" || field["Trusted"] != "yes") next
  if (field["Target-Of"] != "deb" || field["Created-By"] != "Packages") next
  if (field["Codename"] !~ /^bookworm(-updates|-security)?$/) next
  uri = field["Repo-URI"]; sub(/\/+$/, "", uri)
  if (!(uri in suites)) order[++count] = uri
  suites[uri] = with(suites[uri], field["Codename"])
  components[uri] = with(components[uri], field["Component"])
}
# usage: with(LIST, WORD): the space-separated LIST with WORD once.
function with(list, word,    words, n, i) {
  n = split(list, words, " ")
  for (i = 1; i <= n; i++) if (words[i] == word) return list
  return list == "" ? word : list " " word
}
END {
  for (i = 1; i <= count; i++) {
    uri = order[i]
    printf "%sTypes: deb\nURIs: %s\nSuites: %s\nComponents: %s\n", (i > 1 ? "\n" : ""), uri, suites[uri], components[uri]
    print "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  }
}
