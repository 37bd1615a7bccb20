select
    order_id,
    product_id,
    quantity
from {{ ref('raw_order_items') }}
where quantity > 0
