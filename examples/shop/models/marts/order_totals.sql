-- One row per order: what was bought and what was paid.
with items as (
    select
        i.order_id,
        sum(i.quantity) as item_count,
        sum(i.quantity * p.unit_price) as order_amount
    from {{ ref('stg_order_items') }} as i
    join {{ ref('stg_products') }} as p on i.product_id = p.product_id
    group by i.order_id
),

paid as (
    select
        order_id,
        sum(amount) as paid_amount
    from {{ ref('stg_payments') }}
    group by order_id
)

select
    order_id,
    o.customer_id,
    o.ordered_on,
    o.status,
    items.item_count,
    items.order_amount,
    coalesce(paid.paid_amount, 0) as paid_amount
from {{ ref('stg_orders') }} as o
join items using (order_id)
left join paid using (order_id)
