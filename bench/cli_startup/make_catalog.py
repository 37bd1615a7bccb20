"""A catalog.json for a synthetic manifest: every model and source with its manifest columns."""
import json
import sys

manifest_path, catalog_path = sys.argv[1], sys.argv[2]
with open(manifest_path, encoding="utf-8") as f:
    manifest = json.load(f)


def entry(uid, node):
    columns = node.get("columns") or {"id": {"name": "id"}}
    return {
        "metadata": {"type": "BASE TABLE", "schema": "main", "name": node.get("name", uid), "database": "shop"},
        "columns": {name: {"type": "INTEGER", "index": i + 1, "name": name, "comment": None}
                    for i, name in enumerate(columns)},
        "stats": {},
        "unique_id": uid,
    }


catalog = {
    "metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/catalog/v1.json"},
    "nodes": {uid: entry(uid, n) for uid, n in manifest["nodes"].items() if uid.startswith("model.")},
    "sources": {uid: entry(uid, s) for uid, s in manifest["sources"].items()},
    "errors": None,
}
with open(catalog_path, "w", encoding="utf-8") as f:
    json.dump(catalog, f, separators=(",", ":"))
