.pragma library

// Brings a ListModel in line with `rows` (plain objects with the model's
// roles) in place: rows whose `key` is gone are removed, new ones inserted,
// moved ones moved, and only the `fields` that differ are set. A list that
// is replaced by an equal copy changes nothing, so the views keep their
// delegates and their scroll position.
function sync(model, rows, key, fields) {
    const wanted = new Set()
    for (let i = 0; i < rows.length; ++i)
        wanted.add(rows[i][key])
    for (let i = model.count - 1; i >= 0; --i) {
        if (!wanted.has(model.get(i)[key]))
            model.remove(i)
    }
    for (let i = 0; i < rows.length; ++i) {
        const row = rows[i]
        let current = i < model.count ? model.get(i) : null
        if (current === null || current[key] !== row[key]) {
            let at = -1
            for (let j = i + 1; j < model.count; ++j) {
                if (model.get(j)[key] === row[key]) {
                    at = j
                    break
                }
            }
            if (at < 0) {
                model.insert(i, row)
                continue
            }
            model.move(at, i, 1)
            current = model.get(i)
        }
        for (let f = 0; f < fields.length; ++f) {
            const field = fields[f]
            if (current[field] !== row[field])
                model.setProperty(i, field, row[field])
        }
    }
    if (model.count > rows.length)
        model.remove(rows.length, model.count - rows.length)
}
