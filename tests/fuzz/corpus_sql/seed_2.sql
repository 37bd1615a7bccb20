SELECT v:a.b[0]::STRING, f.value, IFF(a, 1, 2), $1, x$y FROM t, LATERAL FLATTEN(input => t.v:arr) f, TABLE(FLATTEN(input => v)) g // c
GROUP BY ALL