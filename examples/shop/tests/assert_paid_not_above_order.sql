-- An order is never paid more than it costs.
select order_id, order_amount, paid_amount
from {{ ref('order_totals') }}
where paid_amount > order_amount + 0.01
