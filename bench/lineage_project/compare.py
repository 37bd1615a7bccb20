"""Sums up one `lineage` answer and checks it against the reference's links.

Usage: compare.py ANSWER_JSON REFERENCE_LINKS_JSON -> one JSON line: column nodes, links, error
records, and of the models the reference analysed, how many have the same projection links
(source column, target column) in both, with the first difference.
"""
import json
import sys

with open(sys.argv[1]) as f:
    text = f.read()
if not text:
    sys.exit("no answer: the lineage call failed or was stopped at its memory cap")
answer = json.loads(text)
assert answer["success"], answer["stderr"]
out = answer["stdout"]
with open(sys.argv[2]) as f:
    reference = json.load(f)
# The reference follows projections only: compare the links that carry a projection kind.
ours = {}
for link in out["lineage"]["links"]:
    if not {"as_is", "transform"} & set(link["ntype"]):
        continue
    model = link["target"].rsplit(".", 1)[0]
    if model in reference:
        ours.setdefault(model, set()).add((link["source"], link["target"]))
same, first_difference = 0, None
for model, links in reference.items():
    theirs, mine = {tuple(link) for link in links}, ours.get(model, set())
    if theirs == mine:
        same += 1
    elif first_difference is None:
        first_difference = {"model": model, "only_reference": sorted(theirs - mine)[:3],
                            "only_vellumark": sorted(mine - theirs)[:3]}
print(json.dumps({"nodes": len(out["lineage"]["nodes"]), "links": len(out["lineage"]["links"]),
                  "errors": len(out["errors"]), "compared": len(reference), "same": same,
                  "first_difference": first_difference}))
